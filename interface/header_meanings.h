// Keeps the comments of the library's public headers saying what each method's parameters and
// each record field mean, in the words of the example's method guide and conventions, so that
// the headers and `ztchipsrvsat-cli help` cannot drift apart. The comment of a method is the
// block of // lines right above its declaration in the interface class; that of a field, the
// block right above the field. Nothing else in a header is touched.
#pragma once

#include <string>
#include <vector>

namespace ztchip_interface {

struct Failure {
  std::string where;  // "IZtChipSrvSat::dial", "SatCall.firstInt", a file
  std::string why;
  bool rewritable = false;  // a comment that writing puts right
};

// Compares the comments of the headers in `dir` (the library's header folder) with the table;
// with `write`, also puts every differing comment right. Each difference or problem found.
std::vector<Failure> headerMeanings(const std::string& dir, bool write);

}  // namespace ztchip_interface
