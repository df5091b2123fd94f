// The files the installer program carries inside itself, placed there by the assembler.
#include "installer/payload.h"

extern "C" {
extern const char vexlor_payload_module[];
extern const char vexlor_payload_module_end[];
extern const char vexlor_payload_guide[];
extern const char vexlor_payload_guide_end[];
}

namespace vexlor::installer {

Payload carriedPayload() {
  Payload payload;
  payload.module = std::string_view(vexlor_payload_module,
                                    static_cast<std::size_t>(vexlor_payload_module_end - vexlor_payload_module));
  payload.documents.push_back(
      {"VEXLOR5 User Guide.md",
       std::string_view(vexlor_payload_guide, static_cast<std::size_t>(vexlor_payload_guide_end - vexlor_payload_guide))});
  return payload;
}

}  // namespace vexlor::installer
