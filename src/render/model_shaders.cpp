#include "render/model_shaders.h"

namespace tarvek::render {

std::string_view model_shader_module() {
    return "";
}

ModelProgramSource model_program_source(std::string_view vertex_entry, std::string_view fragment_entry) {
    return {std::string(vertex_entry) + "+" + std::string(fragment_entry), {}, {}};
}

} // namespace tarvek::render
