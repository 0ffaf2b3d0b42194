#include "ui/Unit1.h"

int main(int argc, char** argv) {
    return kavrena::RunApplication(argc, argv);
}
