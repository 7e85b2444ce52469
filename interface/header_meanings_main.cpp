// header_meanings --write DIR: puts the comments of the library's headers in DIR in step with the
// method guide and the conventions (`cmake --build build/default --target header-meanings`).
// --check DIR says what differs, as the test interface_header_meanings does.

#include <cstdio>
#include <string>

#include "header_meanings.h"

int main(int argc, char** argv) {
  const std::string mode = argc == 3 ? argv[1] : "";
  if (mode != "--check" && mode != "--write") {
    std::fprintf(stderr, "usage: %s --check|--write DIR (the library's header folder)\n", argv[0]);
    return 2;
  }
  const bool write = mode == "--write";
  size_t rewritten = 0;
  size_t left = 0;
  for (const ztchip_interface::Failure& failure :
       ztchip_interface::headerMeanings(argv[2], write)) {
    if (write && failure.rewritable) {
      ++rewritten;
      continue;
    }
    ++left;
    std::fprintf(stderr, "%s: %s\n", failure.where.c_str(), failure.why.c_str());
  }
  if (write) std::printf("%zu comments rewritten\n", rewritten);
  return left == 0 ? 0 : 1;
}
