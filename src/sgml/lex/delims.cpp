// The delimiter table that sgml_set_switches hands to the region finder,
// which writes markup back with it.
#include "sgml/counted.h"
#include "sgml/decl/prolog.h"
#include "sgml/models/shortref.h"
#include "sgml/parser_state.h"
#include "sgml/switches.h"

namespace {

// The delimiters of the reference concrete syntax in counted form.
constexpr auto kCro = counted_literal("&#");
constexpr auto kEro = counted_literal("&");
constexpr auto kEtago = counted_literal("</");
constexpr auto kLit = counted_literal("\"");
constexpr auto kLita = counted_literal("'");
constexpr auto kMdc = counted_literal(">");
constexpr auto kMdo = counted_literal("<!");
constexpr auto kMscMdc = counted_literal("]]>");
constexpr auto kMsStart = counted_literal("<![");
constexpr auto kMsCdata = counted_literal("<![CDATA[");
constexpr auto kMsRcdata = counted_literal("<![RCDATA[");
constexpr auto kPic = counted_literal(">");
constexpr auto kPio = counted_literal("<?");
constexpr auto kRefc = counted_literal(";");
constexpr auto kStago = counted_literal("<");
constexpr auto kTagc = counted_literal(">");
constexpr auto kVi = counted_literal("=");

// Fills each delimiter field from the counted literals above; the table keeps only their pointers,
// which stay valid because the literals are namespace-scope constants.
DelimiterTable build() {
  DelimiterTable t{};
  t.cro = kCro.data();
  t.dso = "[";
  t.ero = kEro.data();
  t.etago = kEtago.data();
  t.lit = kLit.data();
  t.lita = kLita.data();
  t.mdc = kMdc.data();
  t.mdo = kMdo.data();
  t.msc_mdc = kMscMdc.data();
  t.ms_start = kMsStart.data();
  t.ms_cdata = kMsCdata.data();
  t.ms_rcdata = kMsRcdata.data();
  t.pic = kPic.data();
  t.pio = kPio.data();
  t.refc = kRefc.data();
  t.stago = kStago.data();
  t.tagc = kTagc.data();
  t.vi = kVi.data();
  t.fixed_word_3 = 3;
  t.fixed_word_2 = 2;
  t.shortref_head = "";
  // Size and count are both 32, matching the 32 entries the loop below fills.
  t.shortref_size = 32;
  t.shortref_count = 32;
  // Entry i-1 pairs short reference delimiter i with its number, for i from 1 to 32, so index 0 of
  // ShortRefDelims is never read.
  for (int i = 1; i <= 32; ++i) t.shortrefs[i - 1] = ShortRefDelimiter{ShortRefDelims[i], i};
  // A null delimiter with number 0 ends the list, so shortrefs needs room for 33 entries.
  t.shortrefs[32] = ShortRefDelimiter{nullptr, 0};
  return t;
}

}  // namespace

// Only the first call builds the table; every later call returns the same address.
const DelimiterTable* sgml_delimiter_table() {
  static const DelimiterTable table = build();
  return &table;
}
