// The render meta JSON of a laid-out document: page setup, default font, page sizes, the fonts of
// the runs, tables, lists, headings, picture texts, note references, the hit boxes of the pages that changed and
// the paragraph texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "docx/loader.hpp"
#include "layout/model.hpp"

namespace zaza::wasm {

struct PageDim {
  std::uint32_t w = 0, h = 0;
};

// `body` is the document's body as laid out (the ops replayed). `changed` lists the pages whose
// boxes `boxes` covers when `full` is false; with `full` the boxes are those of every page.
std::string render_meta(const dadedi_zod::docx::LoadedDoc& doc, const std::vector<dadedi_zod::Block>& body,
                        const std::vector<PageDim>& dims,
                        const std::vector<dadedi_zod::ClusterBox>& boxes, bool full,
                        const std::vector<std::uint64_t>& changed);

}  // namespace zaza::wasm
