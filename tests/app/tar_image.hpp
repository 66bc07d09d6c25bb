#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace tolvar::app::testing {

// A small tar image of regular files. A name longer than the 100 bytes of the
// ustar name field goes into a pax extended header, as archivers do.
inline std::string tar_image(const std::vector<std::pair<std::string, std::string>>& files) {
  const auto block = [](std::string& out, char type, const std::string& name, const std::string& body) {
    std::string header(512, '\0');
    header.replace(0, std::min<std::size_t>(name.size(), 100), name.substr(0, 100));
    header.replace(100, 7, "0000644");
    char size[12];
    std::snprintf(size, sizeof size, "%011o", static_cast<unsigned>(body.size()));
    header.replace(124, 11, size);
    header[156] = type;
    header.replace(257, 5, "ustar");
    out += header;
    out += body;
    out.append((512 - body.size() % 512) % 512, '\0');
  };
  std::string out;
  for (const auto& [name, body] : files) {
    if (name.size() > 100) {
      std::string record = " path=" + name + "\n";
      std::size_t length = record.size() + 1;
      while (std::to_string(length).size() + record.size() != length) ++length;
      block(out, 'x', "PaxHeader", std::to_string(length) + record);
    }
    block(out, '0', name, body);
  }
  out.append(1024, '\0');
  return out;
}

}  // namespace tolvar::app::testing
