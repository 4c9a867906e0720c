// Writes each layout of the thorough scan's table into FOLDER as NN.bin, and
// its label into NN.txt, for tests that run the program on them.
#include <cstdio>
#include <fstream>
#include <string>

#include "layouts.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write-layouts FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  int index = 0;
  for (const tavrolin::testing::Layout& layout : tavrolin::testing::Layouts()) {
    char name[16];
    std::snprintf(name, sizeof name, "%02d", ++index);
    std::ofstream data(folder + "/" + name + ".bin", std::ios::binary);
    data.write(reinterpret_cast<const char*>(layout.data.data()),
               static_cast<std::streamsize>(layout.data.size()));
    std::ofstream label(folder + "/" + name + ".txt");
    label << layout.label << "\n";
    if (!data || !label) {
      std::fprintf(stderr, "write-layouts: cannot write into %s\n", folder.c_str());
      return 1;
    }
  }
  return 0;
}
