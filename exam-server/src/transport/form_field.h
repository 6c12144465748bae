#pragma once
// A field of a request body (url-encoded or multipart), as it came.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "transport/spool.h"

namespace examserver {

struct FormField {
  std::string name;
  std::string value;                    // bytes as received (GBK)
  std::optional<std::string> fileName;  // set for a file part
  std::string contentType;
  std::shared_ptr<SpoolFile> spool;  // the value's bytes, when they went to disk
};

// The first field of that name, or null.
const FormField* FindField(const std::vector<FormField>& fields, const char* name);

}  // namespace examserver
