/*
 * Hands the arguments after the program name, stdout and stderr to PelorimCli and returns its exit
 * code.
 */
#include <iostream>
#include <string>
#include <vector>

#include "exporter/shell/cli/Cli.h"

int main(int argc, char** argv) {
    return pelorim::PelorimCli(std::vector<std::string>(argv + 1, argv + argc), std::cout,
                               std::cerr);
}
