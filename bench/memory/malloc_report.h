#pragma once
// glibc's own account of the process's heap at a checkpoint, for memory_bench --malloc DIR:
// malloc_info's XML (every arena: in use, free, held from the system) in DIR/PROGRAM-NAME.xml.
#include <cstdio>
#include <cstdlib>
#include <string>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace exam {

inline void ReportMalloc(const char* program, const char* checkpoint) {
#ifdef __GLIBC__
  const char* dir = std::getenv("MEMORY_MALLOC_DIR");
  if (!dir || !*dir) return;
  const std::string path = std::string(dir) + "/" + program + "-" + checkpoint + ".xml";
  if (FILE* f = std::fopen(path.c_str(), "w")) {
    malloc_info(0, f);
    std::fclose(f);
  }
#else
  (void)program;
  (void)checkpoint;
#endif
}

}  // namespace exam
