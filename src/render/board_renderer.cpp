/*
 * Builds the GPU objects the board renderer draws with and uploads drawing parts into buffers.
 * make() compiles five programs through build_program, which uses compile and the log helpers,
 * then creates the globals buffer, samplers and vertex layouts and pairs programs with blends into
 * named pipelines. Any compile or link failure returns NoGpu before a single program is stored. An
 * upload goes through GeometryView to upload_layer_views, which measures part extents with
 * part_bounds, on a worker pool when the parts are large and unmeasured. It then makes one buffer
 * per non-empty list.
 */
#include "render/board_renderer.h"

// The renderer's set-up: shader programs, vertex layouts, samplers, the globals buffer and the
// pipelines (program, input and blend), and the upload of drawing parts. The drawing itself is in
// canvas.cpp.

#include <algorithm>
#include <cmath>
#include <thread>

#include "base/worker_pool.h"
#include "render/board_shaders.h"
#include "render/canvas_passes.h"
#include "render/parallel_coverage.h"

namespace tarvek::render {

namespace {

// GL's length counts the terminating NUL. The buffer holds at least one character so the pointer
// is usable when the length is 0, and the resize to `written` drops the NUL and any unwritten
// tail.
std::string shader_log(GLuint shader) {
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
    GLsizei written = 0;
    glGetShaderInfoLog(shader, GLsizei(log.size()), &written, log.data());
    log.resize(static_cast<std::size_t>(std::max(written, 0)));
    return log;
}

// The same as shader_log, for a program's link log.
std::string program_log(GLuint program) {
    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
    GLsizei written = 0;
    glGetProgramInfoLog(program, GLsizei(log.size()), &written, log.data());
    log.resize(static_cast<std::size_t>(std::max(written, 0)));
    return log;
}

// The message names the label and stage, for example "the capsule vertex shader does not compile:
// …". Any stage other than GL_VERTEX_SHADER is called fragment.
Result<GlShader, NoGpu> compile(GLenum stage, std::string_view label, std::string_view text) {
    GlShader shader(glCreateShader(stage));
    if (!shader) return err(NoGpu{"could not create a shader for " + std::string(label)});
    const GLchar* source = text.data();
    // With an explicit length GL does not look for a NUL, so a string_view that is not terminated
    // is read correctly.
    const auto length = static_cast<GLint>(text.size());
    glShaderSource(shader.get(), 1, &source, &length);
    glCompileShader(shader.get());
    GLint ok = GL_FALSE;
    glGetShaderiv(shader.get(), GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE)
        return err(NoGpu{"the " + std::string(label) + (stage == GL_VERTEX_SHADER ? " vertex" : " fragment") +
                         " shader does not compile: " + shader_log(shader.get())});
    return shader;
}

} // namespace

// Compiles and links one program and ties its uniform blocks and sampler to their fixed bindings.
Result<GlProgram, NoGpu> build_program(const ShaderSource& source) {
    auto vs = compile(GL_VERTEX_SHADER, source.label, source.vertex);
    if (!vs) return err(std::move(vs).error());
    auto fs = compile(GL_FRAGMENT_SHADER, source.label, source.fragment);
    if (!fs) return err(std::move(fs).error());
    GlProgram program(glCreateProgram());
    if (!program) return err(NoGpu{"could not create the " + std::string(source.label) + " program"});
    glAttachShader(program.get(), vs->get());
    glAttachShader(program.get(), fs->get());
    glLinkProgram(program.get());
    GLint ok = GL_FALSE;
    glGetProgramiv(program.get(), GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE)
        return err(NoGpu{"the " + std::string(source.label) +
                         " program does not link: " + program_log(program.get())});
    // Once linked, the program keeps its binary, so the shaders can go when vs and fs leave scope.
    glDetachShader(program.get(), vs->get());
    glDetachShader(program.get(), fs->get());

    // A program without the block gets GL_INVALID_INDEX and is skipped, so one routine serves all
    // five programs.
    if (const GLuint block = glGetUniformBlockIndex(program.get(), "Globals"); block != GL_INVALID_INDEX)
        glUniformBlockBinding(program.get(), block, kGlobalsBinding);
    if (const GLuint block = glGetUniformBlockIndex(program.get(), "Tint"); block != GL_INVALID_INDEX)
        glUniformBlockBinding(program.get(), block, kTintBinding);
    // glUniform1i acts on the current program, hence the glUseProgram first; "tex" then reads
    // texture unit 0.
    if (const GLint tex = glGetUniformLocation(program.get(), "tex"); tex >= 0) {
        glUseProgram(program.get());
        glUniform1i(tex, 0);
    }
    return program;
}

namespace {

GlSampler make_sampler(GLint filter) {
    GLuint id = 0;
    glGenSamplers(1, &id);
    glSamplerParameteri(id, GL_TEXTURE_MAG_FILTER, filter);
    // Between mip levels: nearest, as both samplers are specified.
    glSamplerParameteri(id, GL_TEXTURE_MIN_FILTER,
                        filter == GL_LINEAR ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST);
    // Clamping keeps samples at an edge from wrapping to the opposite side.
    glSamplerParameteri(id, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(id, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(id, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    glSamplerParameterf(id, GL_TEXTURE_MIN_LOD, 0.0f);
    // A LOD range of 0 to 32 leaves every level of any mip chain reachable.
    glSamplerParameterf(id, GL_TEXTURE_MAX_LOD, 32.0f);
    return GlSampler(id);
}

} // namespace

// Enabled attributes and divisors are recorded in the vertex array itself; buffer pointers are not
// set here, so the layout names no buffer yet.
GlVertexArray make_vertex_array(VertexInput input) {
    GLuint id = 0;
    glGenVertexArrays(1, &id);
    glBindVertexArray(id);
    if (input == VertexInput::Capsules) {
        // a, b, r per instance; the pointers are set per run (no base instance in ES 3.0), and so is
        // the divisor (none for capsules stored per corner).
        for (GLuint loc = 0; loc < 3; ++loc) {
            glEnableVertexAttribArray(loc);
            glVertexAttribDivisor(loc, 1);
        }
    } else if (input == VertexInput::Mesh) {
        // Mesh input uses attribute 0 alone; None enables nothing.
        glEnableVertexAttribArray(0);
    }
    // Unbinding keeps later attribute calls from changing this layout.
    glBindVertexArray(0);
    return GlVertexArray(id);
}

// The smallest of the texture, renderbuffer and viewport limits, at least 1.
std::uint32_t query_size_limit() {
    // Example: texture 16384, renderbuffer 8192, viewport 16384 × 16384 gives 8192. Queries left
    // at 0 make the minimum 0, which returns 1.
    GLint texture = 0, renderbuffer = 0;
    GLint viewport[2] = {0, 0};
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &texture);
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &renderbuffer);
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    const GLint limit = std::min({texture, renderbuffer, viewport[0], viewport[1]});
    return limit > 0 ? static_cast<std::uint32_t>(limit) : 1u;
}

namespace {

// GL_MAX ignores the factors and keeps max(src, dst). Erase gives dst × (1 − src), so coverage
// 0.25 over 0.8 leaves 0.6. Over is premultiplied alpha. Replace writes src.
constexpr Blend kMax{GL_MAX, GL_ONE, GL_ONE};
constexpr Blend kErase{GL_FUNC_ADD, GL_ZERO, GL_ONE_MINUS_SRC_COLOR};
constexpr Blend kOver{GL_FUNC_ADD, GL_ONE, GL_ONE_MINUS_SRC_ALPHA};
constexpr Blend kReplace{GL_FUNC_ADD, GL_ONE, GL_ZERO};

} // namespace

// All five programs are built before any is moved into r, so a failure returns with nothing half
// set up.
Result<BoardRenderer, NoGpu> BoardRenderer::make() {
    GlStateGuard guard;
    BoardRenderer r;
    auto capsule = build_program(capsule_shader());
    if (!capsule) return err(std::move(capsule).error());
    auto mesh = build_program(mesh_shader());
    if (!mesh) return err(std::move(mesh).error());
    auto composite = build_program(composite_shader());
    if (!composite) return err(std::move(composite).error());
    auto filled = build_program(filled_shader());
    if (!filled) return err(std::move(filled).error());
    auto present = build_program(present_shader());
    if (!present) return err(std::move(present).error());
    r.capsule_program = std::move(capsule).value();
    r.mesh_program = std::move(mesh).value();
    r.composite_program = std::move(composite).value();
    r.filled_program = std::move(filled).value();
    r.present_program = std::move(present).value();

    GLuint globals = 0;
    glGenBuffers(1, &globals);
    r.globals = GlBuffer(globals);
    glBindBuffer(GL_UNIFORM_BUFFER, globals);
    // Allocates 32 bytes of storage with no contents yet.
    glBufferData(GL_UNIFORM_BUFFER, 32, nullptr, GL_DYNAMIC_DRAW);

    r.nearest = make_sampler(GL_NEAREST);
    r.capsule_layout = make_vertex_array(VertexInput::Capsules);
    r.mesh_layout = make_vertex_array(VertexInput::Mesh);
    r.fullscreen_layout = make_vertex_array(VertexInput::None);

    // The order fixes the CoveragePipelines indices: capsules at 0, mesh at 2, plus 1 for the
    // negative (erase) pipeline.
    const GLuint cp = r.capsule_program.get(), mp = r.mesh_program.get();
    r.coverage = {Pipeline{"capsules+", cp, VertexInput::Capsules, kMax},
                  Pipeline{"capsules-", cp, VertexInput::Capsules, kErase},
                  // The mesh stage writes full coverage, and max(old, 1) is 1: replacing gives the same.
                  Pipeline{"mesh+", mp, VertexInput::Mesh, kReplace},
                  Pipeline{"mesh-", mp, VertexInput::Mesh, kErase}};
    r.composite = Pipeline{"composite", r.composite_program.get(), VertexInput::None, kOver};
    r.composite_filled = Pipeline{"composite", r.filled_program.get(), VertexInput::None, kOver};
    r.present_pipeline = Pipeline{"present", r.present_program.get(), VertexInput::None, kOver};
    // Bakes composite in the filled mode alone: the program without the outline's neighbour reads.
    r.bake_add = Pipeline{"bake+", r.filled_program.get(), VertexInput::None, kMax};
    r.bake_subtract = Pipeline{"bake-", r.filled_program.get(), VertexInput::None, kErase};
    r.mip = Pipeline{"mip", r.present_program.get(), VertexInput::None, kReplace};

    r.linear = make_sampler(GL_LINEAR);
    r.size_limit = query_size_limit();
    return r;
}

// Old helpers are dropped first. New ones are kept only when ParallelCoverage reports at least
// one, so `helpers` stays empty otherwise. The coverage pipelines are handed over as they are at
// this call.
void BoardRenderer::use_helpers(std::vector<HeadlessGl> contexts) {
    helpers.reset();
    if (contexts.empty()) return;
    auto made = std::make_shared<ParallelCoverage>(std::move(contexts), coverage);
    if (made->helpers() > 0) helpers = std::move(made);
}

void BoardRenderer::use_default_helpers() {
    use_helpers(sharing_contexts(default_helper_count()));
}

// Stops at the first context that cannot be made, so the result may be shorter than `count` or
// empty.
std::vector<HeadlessGl> sharing_contexts(std::size_t count) {
    std::vector<HeadlessGl> out;
    for (std::size_t i = 0; i < count; ++i) {
        auto made = HeadlessGl::make_sharing_current();
        if (!made) break;
        out.push_back(std::move(made).value());
    }
    return out;
}

// hardware_concurrency may report 0, hence the floor of 1. Worked values: 4 cores give 1, 6 give
// 2, 8 or more give 3. From 4 cores up, cores / 2 − 1 is at least 1.
std::size_t default_helper_count() {
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    return cores < 4 ? 0 : std::min<std::size_t>(3, cores / 2 - 1);
}

// The extent starts inverted at ±infinity, so the first point sets it. Example: a capsule from
// (0,0) to (10,0) with r 0.5 gives (−0.5, −0.5)–(10.5, 0.5).
PartBounds part_bounds(const GeometryView& part) {
    float min_x = INFINITY, min_y = INFINITY, max_x = -INFINITY, max_y = -INFINITY;
    bool finite = true;
    for (const engine::Capsule& c : part.capsules) {
        const float r = std::fabs(c.r);
        min_x = std::min({min_x, c.a.x - r, c.b.x - r});
        min_y = std::min({min_y, c.a.y - r, c.b.y - r});
        max_x = std::max({max_x, c.a.x + r, c.b.x + r});
        max_y = std::max({max_y, c.a.y + r, c.b.y + r});
        // NaN fails every comparison, so the running extent alone would not show it.
        finite = finite && std::isfinite(c.a.x + c.a.y + c.b.x + c.b.y + c.r);
    }
    // Vertices count only when the part has indices to draw them.
    if (!part.indices.empty()) {
        for (const engine::Vertex& v : part.vertices) {
            min_x = std::min(min_x, v.x);
            min_y = std::min(min_y, v.y);
            max_x = std::max(max_x, v.x);
            max_y = std::max(max_y, v.y);
            finite = finite && std::isfinite(v.x + v.y);
        }
    }
    // Three outcomes: any non-finite value marks `all`; nothing measured leaves the default empty
    // bounds; otherwise the extent is stored.
    PartBounds b;
    if (!finite)
        b.all = true;
    else if (min_x <= max_x && min_y <= max_y)
        b.min_x = min_x, b.min_y = min_y, b.max_x = max_x, b.max_y = max_y;
    return b;
}

// The views are spans over the parts' lists, so nothing is copied before the upload.
std::vector<LayerGpu> upload_layer_geometry(std::span<const engine::LayerGeometry> parts,
                                            CapsuleStorage storage, std::span<const PartBounds> bounds) {
    std::vector<GeometryView> views;
    views.reserve(parts.size());
    for (const engine::LayerGeometry& part : parts)
        views.emplace_back(part);
    return upload_layer_views(views, storage, bounds);
}

// Each pointer is dereferenced, so none may be null.
std::vector<LayerGpu> upload_layer_parts(std::span<const engine::LayerGeometry* const> parts,
                                         CapsuleStorage storage) {
    std::vector<GeometryView> views;
    views.reserve(parts.size());
    for (const engine::LayerGeometry* part : parts)
        views.emplace_back(*part);
    return upload_layer_views(views, storage);
}

std::vector<LayerGpu> upload_layer_views(std::span<const GeometryView> parts, CapsuleStorage storage,
                                         std::span<const PartBounds> known) {
    std::vector<LayerGpu> out;
    out.reserve(parts.size());
    // Index buffers are bound as element arrays, which is state of the bound vertex array: a scratch
    // one keeps the host's untouched.
    GlStateGuard guard;
    GLuint scratch = 0;
    glGenVertexArrays(1, &scratch);
    glBindVertexArray(scratch);
    auto make_buffer = [](GLenum target, const void* data, std::size_t bytes) {
        GLuint id = 0;
        glGenBuffers(1, &id);
        glBindBuffer(target, id);
        glBufferData(target, static_cast<GLsizeiptr>(bytes), data, GL_STATIC_DRAW);
        return GlBuffer(id);
    };
    // The extents are a pass over every capsule and vertex: the parts are measured side by side,
    // unless their maker measured them already.
    std::vector<PartBounds> bounds(known.begin(), known.end());
    // Given bounds are used only when there is exactly one per part; any other count measures
    // every part afresh.
    if (bounds.size() != parts.size()) {
        bounds.assign(parts.size(), PartBounds{});
        std::size_t items = 0;
        for (const GeometryView& part : parts)
            items += part.capsules.size() + part.vertices.size();
        // Below 200,000 capsules and vertices in all, one thread measures. Example: three parts
        // holding 500,000 items use min(3, default_worker_count()) threads.
        const std::size_t threads =
            items < 200'000 ? 1 : std::min<std::size_t>(parts.size(), default_worker_count());
        WorkerPool(unsigned(threads)).run(parts.size(), [&](std::size_t i) {
            bounds[i] = part_bounds(parts[i]);
        });
    }
    std::vector<engine::Capsule> corners; // one part's capsules per corner, reused
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const GeometryView& part = parts[i];
        LayerGpu gpu;
        gpu.storage = storage;
        // Per corner, each capsule is repeated kCapsuleCorners times. Example: 100 capsules become
        // 600 entries, 12,000 bytes at 20 bytes each.
        if (!part.capsules.empty() && storage == CapsuleStorage::PerCorner) {
            corners.clear();
            corners.reserve(part.capsules.size() * kCapsuleCorners);
            for (const engine::Capsule& c : part.capsules)
                corners.insert(corners.end(), kCapsuleCorners, c);
            gpu.capsules =
                make_buffer(GL_ARRAY_BUFFER, corners.data(), corners.size() * sizeof(engine::Capsule));
        } else if (!part.capsules.empty()) {
            gpu.capsules = make_buffer(GL_ARRAY_BUFFER, part.capsules.data(),
                                       part.capsules.size() * sizeof(engine::Capsule));
        }
        if (!part.vertices.empty())
            gpu.vertices = make_buffer(GL_ARRAY_BUFFER, part.vertices.data(),
                                       part.vertices.size() * sizeof(engine::Vertex));
        if (!part.indices.empty())
            gpu.indices = make_buffer(GL_ELEMENT_ARRAY_BUFFER, part.indices.data(),
                                      part.indices.size() * sizeof(std::uint32_t));
        // Counts each capsule once even when stored per corner; the run clamping below uses this
        // count.
        gpu.capsule_count = part.capsules.size();
        gpu.bounds = bounds[i];
        gpu.index_count = part.indices.size();
        // A run reaching past its lists would make GL read beyond a buffer: keep ranges inside them.
        gpu.runs.reserve(part.runs.size());
        // Example with 30 capsules: a run [5, 50) becomes [5, 30), and [40, 50) becomes the empty
        // [30, 30).
        for (engine::DrawRun run : part.runs) {
            run.capsule_end = std::uint32_t(std::min<std::uint64_t>(run.capsule_end, gpu.capsule_count));
            run.capsule_start = std::min(run.capsule_start, run.capsule_end);
            run.index_end = std::uint32_t(std::min<std::uint64_t>(run.index_end, gpu.index_count));
            run.index_start = std::min(run.index_start, run.index_end);
            gpu.runs.push_back(run);
        }
        out.push_back(std::move(gpu));
    }
    // The element-array bindings were recorded in the scratch vertex array, so deleting it leaves
    // the host's own array as it was. The buffers themselves stay with their LayerGpu.
    glBindVertexArray(0);
    glDeleteVertexArrays(1, &scratch);
    return out;
}

} // namespace tarvek::render
