// The File Information Block at the start of the WordDocument stream: the character counts of the
// stories, the flags, and the fc/lcb pairs that locate every table in the table stream.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "vuzudizuv/docbin/error.hpp"

namespace vuzudizuv_docbin {

// The fc/lcb pairs of FibRgFcLcb that the reader uses, by their number.
enum class FcLcbPair : std::uint32_t {
  Stshf = 1,
  PlcffndRef = 2,
  PlcffndTxt = 3,
  PlcfSed = 6,
  PlcfHdd = 11,
  PlcfBteChpx = 12,
  PlcfBtePapx = 13,
  SttbfFfn = 15,
  SttbfBkmk = 21,
  PlcfBkf = 22,
  PlcfBkl = 23,
  Clx = 33,
  PlcfendRef = 46,
  PlcfendTxt = 47,
  PlfLst = 73,
  PlfLfo = 74,
};

// A byte range of the table stream.
struct FcLcb {
  std::uint32_t fc = 0;
  std::uint32_t lcb = 0;
};

struct Fib {
  std::vector<std::uint32_t> rg_fc_lcb;  // fc of pair k at 2k, lcb at 2k + 1
  std::uint32_t ccp_text = 0;
  std::uint32_t ccp_ftn = 0;
  std::uint32_t ccp_hdd = 0;
  std::uint32_t ccp_atn = 0;
  std::uint32_t ccp_edn = 0;
  std::uint32_t ccp_txbx = 0;
  std::uint32_t ccp_hdr_txbx = 0;
  bool encrypted = false;    // fEncrypted
  bool which_table = false;  // fWhichTblStm: "1Table" rather than "0Table"

  // Checks that this is a Word 97-2003 FIB within the reader's limits.
  static ReadResult<Fib> parse(std::span<const std::uint8_t> word);

  // A pair that the FIB holds and that lies inside a table stream of `table_size` bytes; none
  // otherwise (the structure counts as absent).
  std::optional<FcLcb> pair(FcLcbPair which, std::size_t table_size) const;
};

}  // namespace vuzudizuv_docbin
