#include "transport/form_field.h"

namespace examserver {

const FormField* FindField(const std::vector<FormField>& fields, const char* name) {
  for (const FormField& f : fields)
    if (f.name == name) return &f;
  return nullptr;
}

}  // namespace examserver
