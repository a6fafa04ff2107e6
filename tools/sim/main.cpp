/*
 * Passes the arguments after the program name to sim::runSim and returns its result as the exit
 * status; a lone --version is answered here.
 */
#include <iostream>
#include <string_view>

#include "cardhall_version.h"
#include "tools/sim/sim_commands.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::cout << "cardhall-sim " << cardhall::kVersion << "\n";
    return 0;
  }
  sim::Args args(argv + 1, argv + argc);
  int rc = sim::runSim(args, std::cout, std::cerr);
  std::cout.flush();
  return rc;
}
