#pragma once
// Debian's libappimage as the judge of the AppImages we make and install: the type it
// reads from the file, and the desktop entry it finds at the top of the image.

#include <appimage/appimage.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace zembrot::test_support {

struct AppImageReading {
  int type = -1;                             // 2 for a type-2 AppImage, -1 for none
  std::vector<std::string> desktop_entries;  // the image's top-level ".desktop" files
  std::string desktop_entry;                 // the first one's text
};

inline AppImageReading read_with_libappimage(const std::string& path) {
  AppImageReading reading;
  reading.type = appimage_get_type(path.c_str(), false);
  if (reading.type != 2) return reading;
  char** files = appimage_list_files(path.c_str());
  for (char** file = files; file && *file; ++file) {
    std::string name(*file);
    if (name.find('/') == std::string::npos && name.ends_with(".desktop")) reading.desktop_entries.push_back(name);
  }
  appimage_string_list_free(files);
  if (reading.desktop_entries.empty()) return reading;
  char* buffer = nullptr;
  unsigned long size = 0;
  if (appimage_read_file_into_buffer_following_symlinks(path.c_str(), reading.desktop_entries[0].c_str(), &buffer,
                                                        &size))
    reading.desktop_entry.assign(buffer, size);
  std::free(buffer);
  return reading;
}

}  // namespace zembrot::test_support
