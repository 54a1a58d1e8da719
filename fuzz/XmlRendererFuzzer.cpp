// libFuzzer harness for the asynchronous process dialog's XML rendering step: any text from the
// broker must render within its bounds or not at all, without reaching outside itself.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "dialogs/ExternalEntityGuard.h"
#include "dialogs/XmlRenderer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using farweave::XmlRenderer;
    XmlRenderer::Limits limits;
    limits.maxDepth = 8;
    limits.maxLines = 200;
    limits.maxBytes = 4096;
    limits.maxPieceBytes = 256;
    std::uint64_t refused = farweave::ExternalEntityGuard::RefusedRequests();
    auto result = XmlRenderer::RenderUtf8(
        std::string_view(reinterpret_cast<const char*>(data), size), limits);
    if (result) {
        const auto& model = result->model;
        if (model.lines.size() > limits.maxLines + 1 ||
            model.TextBytes() > limits.maxBytes + farweave::XmlRenderModel::kNoteBytes) {
            std::abort();
        }
    }
    // Nothing in a document may even ask for an outside resource with these options.
    if (farweave::ExternalEntityGuard::RefusedRequests() != refused) {
        std::abort();
    }
    return 0;
}
