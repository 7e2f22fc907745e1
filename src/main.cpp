// yastor: the catalogue program's entry point. Everything happens in the shell.
#include "shell/shell.h"

int main(int argc, char** argv) {
    return shell::ProgramMain(argc, argv);
}
