// Entry of the zaza-office executable.
#include "shell.hpp"

int main(int argc, char** argv) { return zaza_vezuzo::main(argc, argv); }
