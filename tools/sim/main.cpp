#include <iostream>

#include "tools/sim/sim_commands.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  sim::Args args(argv + 1, argv + argc);
  int rc = sim::runSim(args, std::cout, std::cerr);
  std::cout.flush();
  return rc;
}
