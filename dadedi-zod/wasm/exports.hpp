// The C functions engine.wasm exports: the interface of the web client's engine worker. Every
// family owns an input buffer (its *_in_reserve gives an address for exactly that many bytes,
// valid until the next call of any export) and output buffers read through its pointer, length,
// width and height exports. Arguments and results are 32-bit integers unless said. The native
// tools/wasm-parity calls the same functions, so a test can compare both builds on one input.
#pragma once

#include <cstdint>

#ifdef __EMSCRIPTEN__
#define ZZ_EXPORT extern "C" __attribute__((used, visibility("default")))
#else
#define ZZ_EXPORT extern "C"
#endif

// Fonts: one TrueType/OpenType file per commit; answers the number of fonts registered so far
// (0 when the bytes are not a usable font).
ZZ_EXPORT std::uint8_t* font_in_reserve(std::uint32_t len);
ZZ_EXPORT std::uint32_t font_commit(std::uint32_t len);

// Documents: the DOCX as opened and the op text replayed on it by every render.
ZZ_EXPORT std::uint8_t* doc_in_reserve(std::uint32_t len);
ZZ_EXPORT std::uint8_t* ops_in_reserve(std::uint32_t len);
// mode bits 0-1: 0 print, 1 web, 2 (and 3) draft; bit value 16 hides hand-drawn ink; width is the
// web layout's line width in 300-dpi pixels.
ZZ_EXPORT void doc_set_view(std::uint32_t mode, std::uint32_t width);
// Loads, replays, lays out; answers the page count, 0 on failure (the meta then holds
// {"error": text}).
ZZ_EXPORT std::uint32_t doc_render(std::uint32_t doc_len, std::uint32_t ops_len);
// For the next doc_render only: its meta is told against the layout the reader knows by `base`
// (paragraph lists only for what changed) when that is the layout described last, and whole
// otherwise (and with base 0); the new layout is then known by `id`. Without this call a render's
// meta is whole.
ZZ_EXPORT void doc_meta_since(std::uint32_t base, std::uint32_t id);
ZZ_EXPORT const std::uint8_t* meta_ptr();
ZZ_EXPORT std::uint32_t meta_len();
// Rasterises page `index` of the last layout at scale/1000 of its 300-dpi size; 1 or 0.
ZZ_EXPORT std::uint32_t page_prepare(std::uint32_t index, std::uint32_t scale_milli);
// Page `index` for a page that shows the raster whose key is `base` (page_out_key of an earlier
// output): the page output then holds only the rows that changed since (from page_out_y, none
// when nothing did), or the whole raster when the change cannot be painted on its own or `base`
// is no longer kept. 1 or 0 as page_prepare.
ZZ_EXPORT std::uint32_t page_prepare_band(std::uint32_t index, std::uint32_t scale_milli, std::uint64_t base);
// page_prepare_band for a page that shows rows [seen_from, seen_to) of the raster: when the rows
// that changed reach at least 64 rows beyond them, the page output holds only the changed rows
// among them (none when no changed row is on screen), and page_finish_band paints the others.
ZZ_EXPORT std::uint32_t page_prepare_band_seen(std::uint32_t index, std::uint32_t scale_milli, std::uint64_t base,
                                               std::uint32_t seen_from, std::uint32_t seen_to);
// The rows the last page_prepare_band_seen left: painted, the page output holds the rows from the
// first of them to the last (those painted before between them included, unchanged); 0 when
// none were left. Any other page request paints them first.
ZZ_EXPORT std::uint32_t page_finish_band();
// How many rows the last page_prepare_band_seen left for page_finish_band (0: none).
ZZ_EXPORT std::uint32_t page_rest_rows();
// The page output: page_out_h rows of page_out_w pixels, starting at row page_out_y of the page.
ZZ_EXPORT const std::uint8_t* page_out_ptr();
ZZ_EXPORT std::uint32_t page_out_len();
ZZ_EXPORT std::uint32_t page_out_w();
ZZ_EXPORT std::uint32_t page_out_h();
ZZ_EXPORT std::uint32_t page_out_y();
// The key of the page's whole raster (the drawing it shows and its scale), for page_prepare_band.
ZZ_EXPORT std::uint64_t page_out_key();
ZZ_EXPORT std::uint32_t page_cache_count();
ZZ_EXPORT std::uint32_t page_cache_max();

// Presentations: the PPTX read once; answers the slide count, 0 on failure (the slide meta then
// holds {"error": text}, else {"n", "w", "h", "shapes"}).
ZZ_EXPORT std::uint8_t* deck_in_reserve(std::uint32_t len);
ZZ_EXPORT std::uint32_t deck_render(std::uint32_t len);
// Rasterises slide `index` of the last deck at scale/1000 of its 300-dpi size; 1 or 0.
ZZ_EXPORT std::uint32_t slide_prepare(std::uint32_t index, std::uint32_t scale_milli);
ZZ_EXPORT const std::uint8_t* slide_out_ptr();
ZZ_EXPORT std::uint32_t slide_out_len();
ZZ_EXPORT std::uint32_t slide_out_w();
ZZ_EXPORT std::uint32_t slide_out_h();
ZZ_EXPORT const std::uint8_t* slide_meta_ptr();
ZZ_EXPORT std::uint32_t slide_meta_len();

// Spreadsheets.
ZZ_EXPORT std::uint8_t* sheet_in_reserve(std::uint32_t len);
ZZ_EXPORT std::uint32_t sheet_parse(std::uint32_t len);
ZZ_EXPORT std::uint32_t sheet_extent(std::uint32_t sheet);
ZZ_EXPORT std::uint32_t sheet_tile(std::uint32_t sheet, std::uint32_t r0, std::uint32_t c0, std::uint32_t r1,
                                   std::uint32_t c1);
ZZ_EXPORT const std::uint8_t* sheet_out_ptr();
ZZ_EXPORT std::uint32_t sheet_out_len();
ZZ_EXPORT std::uint32_t sheet_out_w();
ZZ_EXPORT std::uint32_t sheet_out_h();
ZZ_EXPORT const std::uint8_t* sheet_meta_ptr();
ZZ_EXPORT std::uint32_t sheet_meta_len();
ZZ_EXPORT const std::uint8_t* sheet_tile_json_ptr();
ZZ_EXPORT std::uint32_t sheet_tile_json_len();

// Charts.
ZZ_EXPORT std::uint8_t* chart_in_reserve(std::uint32_t len);
ZZ_EXPORT std::uint32_t chart_render(std::uint32_t len, std::uint32_t width, std::uint32_t height);
ZZ_EXPORT const std::uint8_t* chart_out_ptr();
ZZ_EXPORT std::uint32_t chart_out_len();
ZZ_EXPORT std::uint32_t chart_out_w();
ZZ_EXPORT std::uint32_t chart_out_h();

// Formulas in document tables: one formula over a grid of cell texts (binary request).
ZZ_EXPORT std::uint8_t* calc_in_reserve(std::uint32_t len);
ZZ_EXPORT void calc_table(std::uint32_t len);
ZZ_EXPORT const std::uint8_t* calc_out_ptr();
ZZ_EXPORT std::uint32_t calc_out_len();

// The first page of the loaded document in one call, at `scale` times its 300-dpi size.
ZZ_EXPORT void render_wasm(float scale);
ZZ_EXPORT const std::uint8_t* out_ptr();
ZZ_EXPORT std::uint32_t out_len();
ZZ_EXPORT std::uint32_t out_w();
ZZ_EXPORT std::uint32_t out_h();
ZZ_EXPORT std::uint64_t out_hash();

// The collaborative model of the page (one per instance, made by model_new). Texts, JSON, ids and
// updates travel through the model input (all of what was last reserved); results through the
// model output. Editing calls leave their update in the output and answer its length; p is a
// paragraph index, ch and counts are UTF-16 code units, trailing arguments are ignored. Any other
// export called before model_new traps.
ZZ_EXPORT std::uint8_t* model_in_reserve(std::uint32_t len);
ZZ_EXPORT const std::uint8_t* model_out_ptr();
ZZ_EXPORT std::uint32_t model_out_len();
ZZ_EXPORT void model_new(double client);
// Base texts as a JSON array; answers the seed update's length (0 when already seeded).
ZZ_EXPORT std::uint32_t model_seed(std::int32_t);
ZZ_EXPORT std::uint32_t model_insert(std::int32_t p, std::int32_t ch, std::int32_t);
ZZ_EXPORT std::uint32_t model_delete(std::int32_t p, std::int32_t ch, std::int32_t count);
ZZ_EXPORT std::uint32_t model_split(std::int32_t p, std::int32_t ch);
ZZ_EXPORT std::uint32_t model_join(std::int32_t p);
ZZ_EXPORT std::uint32_t model_clear(std::int32_t p);
ZZ_EXPORT std::uint32_t model_delete_across(std::int32_t p1, std::int32_t ch1, std::int32_t p2, std::int32_t ch2);
ZZ_EXPORT std::uint32_t model_set_text(std::int32_t p, std::int32_t);
ZZ_EXPORT std::uint32_t model_replace_text(std::int32_t p, std::int32_t start, std::int32_t count, std::int32_t);
// Attributes as a JSON object.
ZZ_EXPORT std::uint32_t model_format(std::int32_t p, std::int32_t ch, std::int32_t count, std::int32_t);
ZZ_EXPORT std::uint32_t model_renumber(std::int32_t p, std::int32_t count, std::int32_t);
// {"op": the op's JSON text, "splices": [[position, insert, remove], ...]}.
ZZ_EXPORT std::uint32_t model_table_op(std::int32_t);
ZZ_EXPORT std::uint32_t model_undo();
ZZ_EXPORT std::uint32_t model_redo();
ZZ_EXPORT std::uint32_t model_undo_clear();
// The undo manager's clock in milliseconds (saturating).
ZZ_EXPORT void model_set_now(double ms);
// Applies an update: 1 when the paragraph texts changed, else 0, and the output holds what the
// model tidied afterwards (an update of its own, usually empty); 0xFFFFFFFF for an update it
// refused, with the reason in the output.
ZZ_EXPORT std::uint32_t model_apply(std::int32_t);
ZZ_EXPORT std::uint32_t model_snapshot();
ZZ_EXPORT std::uint32_t model_deltas(std::int32_t p);
ZZ_EXPORT std::uint32_t model_node_id(std::int32_t p);
// Paragraph index of the node id in the input, -1 when gone.
ZZ_EXPORT std::int32_t model_index_of_id(std::int32_t);
// The same for an anchor; the output holds its byte offset clamped to the paragraph.
ZZ_EXPORT std::int32_t model_resolve_anchor(std::int32_t ch);
ZZ_EXPORT std::uint32_t model_tblops();
ZZ_EXPORT std::uint32_t model_encode_state();
ZZ_EXPORT std::uint32_t model_len();
ZZ_EXPORT std::uint32_t model_state_vector();
// The update a peer with the state vector in the input lacks.
ZZ_EXPORT std::uint32_t model_encode_diff(std::int32_t);
