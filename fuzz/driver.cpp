// A fuzz target as a program: each file named on the command line, or standard input when none
// is, is one input (the form AFL++ runs and a finding is replayed in).
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "targets.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    const std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    kestrova::fuzz::KESTROVA_FUZZ_TARGET(input);
    return 0;
  }
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    const std::string input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    kestrova::fuzz::KESTROVA_FUZZ_TARGET(input);
  }
  return 0;
}
