/*
 * Starts the program: ignores the file-size-limit signal, then runs the application.
 */
#include "platform/FileSystem.h"
#include "ui/Unit1.h"

int main(int argc, char** argv) {
    kavrena::IgnoreFileSizeLimitSignal();
    return kavrena::RunApplication(argc, argv);
}
