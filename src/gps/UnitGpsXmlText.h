// Text placed into the XML files we write.
#pragma once

#include <string>
#include <string_view>

namespace kamvor {

// Escapes "&", "<", ">" and '"', so that outside text (a file name with "&") keeps
// the file well-formed; other text is unchanged.
inline std::string XmlEscape(std::string_view S) {
  std::string out;
  out.reserve(S.size());
  for (char c : S) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace kamvor
