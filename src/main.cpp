// Entry point placeholder until the command tree lands.
#include <cstdio>

int main() {
  std::fputs("error: the command line is not built yet\n", stderr);
  return 1;
}
