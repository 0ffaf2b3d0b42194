/*
 * Passes the arguments, without the program name, to ProgramMain.
 */
#include "platform/ProgramEntry.h"

int main(int argc, char** argv) {
    return kavrena::ProgramMain(std::vector<std::string>(argv + 1, argv + argc));
}
