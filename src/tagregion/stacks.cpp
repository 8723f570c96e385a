// Per-slot stacks of open element instances and the records kept per slot.
//
// Each slot keeps the cells (start, end) of the instances seen while its
// outermost instance is open, and a stack of the cells still open. An end
// tag closes the most recently opened open cell, so same-name elements
// nested in each other, or repeated inside an open one, get their own ends;
// there is no cap on the cells. When the outermost instance closes, the
// cells are written sorted by start (equal starts keep their order). At the
// end of the text the closed cells still held are written and the open
// ones dropped.
//
// Records are kept per slot: the region file lays each slot's records out
// in the order they were written, and nothing else reads them. A slot's
// latest records stay in a buffer of tag_chunk_values() values; a full buffer is
// spilled to the work file as one chunk, whose place the chunk list keeps.
// The region file is then written slot by slot: the slot's chunks read
// back in order, then its buffer. Memory holds at most one buffer per slot
// (and one chunk entry per chunk spilled), whatever the size
// of the text.
//
// The scan in stretches pairs each stretch on its own (stretch_event, on
// the worker threads, reading only the slot tables set by the reset) and
// joins the stretches here in text order: the stretch's end tags that found
// no open instance in it close instances of earlier stretches (or are
// reported), its closed instances before its first open one are written at
// once when no earlier instance of the slot is held, and the rest is held
// in the slot's stack as the one-pass scan would hold it.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tagregion/tagregion.h"

namespace {

struct Cell {
  int64_t start;
  int64_t end;  // 0 while open
};

struct SlotStack {
  std::vector<Cell> cells;
  std::vector<size_t> open;  // indices of the open cells, innermost last
};

struct Chunk {
  int32_t slot;
  uint32_t values;
  int64_t at;  // byte offset in the spill file
};

struct FindState {
  SlotStack slots[TAG_SLOTS];
  int32_t element_count = 0;
  std::vector<int32_t> start_tag_slots[TAG_SLOTS];  // per element slot
  std::string names[TAG_SLOTS];
  VqStream* out = nullptr;
  std::string out_name;  // for reports, also after out is closed
  FrgacText* fragmented = nullptr;
  // The records: each slot's latest in memory, earlier ones spilled.
  std::vector<uint32_t> latest[TAG_SLOTS];
  int64_t spilled[TAG_SLOTS] = {};  // values of the slot in the spill file
  std::vector<Chunk> chunks;        // in spill order
  int64_t spill_end = 0;
  size_t chunk_values = 1;  // per slot buffer, and per spilled chunk
  std::vector<uint32_t> read_back;  // one chunk read back, reused
};

// One scan at a time; constructed before main (it depends on nothing).
FindState find_state;

inline FindState& state() { return find_state; }

const char* spill_name(const FindState& f) { return f.out_name.c_str(); }

// Writes the slot's buffer to the spill file as one chunk. The file is
// written on its descriptor: the stream's own buffer would only add a copy.
void spill(FindState& f, int32_t s) {
  std::vector<uint32_t>& v = f.latest[s];
  if (v.empty()) return;
  const int fd = f.out != nullptr ? vqio_fileno(f.out) : -1;
  if (fd < 0) region_write_failed(spill_name(f), errno);
  const auto* bytes = reinterpret_cast<const unsigned char*>(v.data());
  const size_t n = v.size() * sizeof(uint32_t);
  if (vqio_lseek(fd, static_cast<off_t>(f.spill_end), SEEK_SET) < 0)
    region_write_failed(spill_name(f), errno);
  for (size_t done = 0; done < n;) {
    errno = 0;  // a write of nothing leaves no error of its own
    const ssize_t wrote = vqio_write(fd, bytes + done, n - done);
    if (wrote <= 0) {
      if (wrote < 0 && errno == EINTR) continue;
      region_write_failed(spill_name(f), errno);
    }
    done += static_cast<size_t>(wrote);
  }
  f.chunks.push_back(Chunk{s, static_cast<uint32_t>(v.size()), f.spill_end});
  f.spill_end += static_cast<int64_t>(n);
  f.spilled[s] += static_cast<int64_t>(v.size());
  v.clear();
}

inline void keep(FindState& f, int32_t s, uint32_t value) {
  std::vector<uint32_t>& v = f.latest[s];
  if (v.capacity() == 0) v.reserve(f.chunk_values);
  v.push_back(value);
  if (v.size() == f.chunk_values) spill(f, s);
}

// Values of one slot, already checked, in order.
void keep_values(FindState& f, int32_t s, const uint32_t* values, size_t n) {
  std::vector<uint32_t>& v = f.latest[s];
  if (v.capacity() == 0) v.reserve(f.chunk_values);
  while (n > 0) {
    const size_t take = std::min(n, f.chunk_values - v.size());
    v.insert(v.end(), values, values + take);
    values += take;
    n -= take;
    if (v.size() == f.chunk_values) spill(f, s);
  }
}

void write_cells(SlotStack& st, int32_t s, bool closed_only) {
  auto by_start = [](const Cell& a, const Cell& b) { return a.start < b.start; };
  // Cells are opened in text order, so they are sorted already unless a
  // scan was repositioned backwards.
  if (!std::is_sorted(st.cells.begin(), st.cells.end(), by_start))
    std::stable_sort(st.cells.begin(), st.cells.end(), by_start);
  for (const Cell& c : st.cells) {
    if (closed_only && c.end == 0) continue;
    tagpos_write(s, c.start);
    tagpos_write(s, c.end);
  }
  st.cells.clear();
  st.open.clear();
}

// A record value of a stretch: false (and a crossing that ends the run at
// the join) when it does not fit a record.
bool stretch_value(StretchRecords* r, int32_t s, int64_t p, uint32_t* value) {
  const int64_t v = p - 1;
  if (v > TAGPOS_MAX_POSITION) {
    r->crossings.push_back(StretchCrossing{v, 0, s, STRETCH_TOO_FAR});
    return false;
  }
  *value = static_cast<uint32_t>(v);
  return true;
}

inline void touch(StretchRecords* r, int32_t s) {
  if (r->seen[s]) return;
  r->seen[s] = true;
  r->touched.push_back(static_cast<uint8_t>(s));
}

}  // namespace

void tag_stacks_reset(const TagNameLists* lists, VqStream* out, FrgacText* fragmented) {
  FindState& f = state();
  for (int s = 0; s < TAG_SLOTS; ++s) {
    f.slots[s].cells.clear();
    f.slots[s].open.clear();
    f.start_tag_slots[s].clear();
    f.names[s].clear();
    f.latest[s].clear();
    f.spilled[s] = 0;
  }
  f.chunks.clear();
  f.spill_end = 0;
  f.chunk_values = tag_chunk_values();
  f.out = out;
  f.out_name = region_stream_name(out, "tag position file");
  f.fragmented = fragmented;
  f.element_count = 0;
  if (lists == nullptr) return;
  f.element_count = lists->elements.count;
  const TagNameList* all[] = {&lists->elements, &lists->attributes, &lists->tags};
  for (const TagNameList* l : all)
    for (size_t i = 0; i < l->names.size(); ++i)
      if (l->slots[i] >= 0 && l->slots[i] < TAG_SLOTS) f.names[l->slots[i]] = l->names[i];
  f.names[TAG_DEFAULT_DATA_SLOT] = "VQDefaultData";
  for (int32_t i = 0; i < lists->tags.count; ++i) {
    int32_t element = lists->tags.third[i];
    if (element >= 0 && element < TAG_SLOTS)
      f.start_tag_slots[element].push_back(lists->tags.slots[i]);
  }
}

void tag_event(int32_t s, int64_t b, int64_t c, int end_tag) {
  FindState& f = state();
  if (s >= f.element_count) {
    tagpos_write(s, b);
    tagpos_write(s, end_tag ? c + 1 : c);
    return;
  }
  if (end_tag) {
    tag_pop(s, b, c);
    return;
  }
  for (int32_t t : f.start_tag_slots[s]) {
    tagpos_write(t, b);
    tagpos_write(t, c);
  }
  tag_push(s, b);
}

void tag_push(int32_t s, int64_t b) {
  SlotStack& st = state().slots[s];
  st.open.push_back(st.cells.size());
  st.cells.push_back(Cell{b, 0});
}

void tag_pop(int32_t s, int64_t b, int64_t c) {
  FindState& f = state();
  SlotStack& st = f.slots[s];
  if (st.open.empty()) {
    msg_report(2, M80009_TRYING_TO_POP_UNPUSHED_TAG_INPUT, f.names[s].c_str(), static_cast<int>(b));
    return;
  }
  st.cells[st.open.back()].end = c + 1;
  st.open.pop_back();
  if (st.open.empty()) write_cells(st, s, false);
}

void tagpos_write(int32_t s, int64_t p) {
  FindState& f = state();
  int64_t value;
  if (__builtin_expect(f.fragmented != nullptr, 0)) {
    int32_t a = p > 0x7FFFFFFF ? static_cast<int32_t>(FRGAC_UNMAPPED) : static_cast<int32_t>(p);
    frgacma(f.fragmented, &a, 1);
    value = a;
  } else {
    value = p - 1;
    if (value < 0 || value > TAGPOS_MAX_POSITION)
      msg_report(9, M80005_TEXT_POSITION_DOES_NOT_FIT_IN, static_cast<long>(value));
  }
  keep(f, s, static_cast<uint32_t>(value));
}

void tag_stacks_finish() {
  FindState& f = state();
  for (int s = 0; s < TAG_SLOTS; ++s)
    if (!f.slots[s].cells.empty()) write_cells(f.slots[s], s, true);
}

int64_t tag_records_count(int32_t s) {
  const FindState& f = state();
  return f.spilled[s] + static_cast<int64_t>(f.latest[s].size());
}

void tag_records_write(int32_t s, VqStream* spilled, VqStream* to, const char* to_name) {
  FindState& f = state();
  std::vector<uint32_t>& back = f.read_back;
  for (const Chunk& k : f.chunks) {
    if (k.slot != s) continue;
    back.resize(k.values);
    auto* bytes = reinterpret_cast<unsigned char*>(back.data());
    const size_t n = static_cast<size_t>(k.values) * sizeof(uint32_t);
    const int fd = spilled != nullptr ? vqio_fileno(spilled) : -1;
    if (fd < 0 || vqio_lseek(fd, static_cast<off_t>(k.at), SEEK_SET) != static_cast<off_t>(k.at))
      msg_report(16, M80019_CAN_T_OPEN_FILE, spill_name(f));
    for (size_t done = 0; done < n;) {
      errno = 0;  // a file that ends early leaves no error of its own
      const ssize_t got = vqio_read(fd, bytes + done, n - done);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) msg_report(16, M80019_CAN_T_OPEN_FILE, spill_name(f));
      done += static_cast<size_t>(got);
    }
    if (vqio_fwrite(back.data(), sizeof(uint32_t), back.size(), to) != back.size())
      region_write_failed(to_name, errno);
  }
  const std::vector<uint32_t>& v = f.latest[s];
  if (!v.empty() && vqio_fwrite(v.data(), sizeof(uint32_t), v.size(), to) != v.size())
    region_write_failed(to_name, errno);
}

void stretch_records_clear(StretchRecords* r) {
  for (uint8_t s : r->touched) {
    r->records[s].clear();
    r->cells[s].clear();
    r->open[s].clear();
    r->seen[s] = false;
  }
  r->touched.clear();
  r->crossings.clear();
}

void stretch_record(StretchRecords* r, int32_t s, int64_t p) {
  uint32_t v;
  if (!stretch_value(r, s, p, &v)) return;
  touch(r, s);
  r->records[s].push_back(v);
}

// As tag_event, with the stretch's own stacks: what it writes is kept in
// the stretch, an end tag without an open instance crosses to the join.
void stretch_event(StretchRecords* r, int32_t s, int64_t b, int64_t c, int end_tag) {
  const FindState& f = state();
  if (s >= f.element_count) {
    stretch_record(r, s, b);
    stretch_record(r, s, end_tag ? c + 1 : c);
    return;
  }
  uint32_t v;
  std::vector<uint32_t>& open = r->open[s];
  if (end_tag) {
    if (open.empty()) {
      r->crossings.push_back(StretchCrossing{b, c, s, STRETCH_UNMATCHED_END});
      return;
    }
    if (!stretch_value(r, s, c + 1, &v)) return;
    r->cells[s][open.back()].end = static_cast<uint32_t>(c + 1);
    open.pop_back();
    return;
  }
  for (int32_t t : f.start_tag_slots[s]) {
    stretch_record(r, t, b);
    stretch_record(r, t, c);
  }
  if (!stretch_value(r, s, b, &v)) return;
  touch(r, s);
  open.push_back(static_cast<uint32_t>(r->cells[s].size()));
  r->cells[s].push_back(StretchCell{static_cast<uint32_t>(b), 0});
}

void tag_stretch_join(const StretchRecords& r, int trace) {
  FindState& f = state();
  for (const StretchCrossing& x : r.crossings) {
    switch (x.kind) {
      case STRETCH_UNMATCHED_END:
        tag_pop(x.slot, x.b, x.c);
        break;
      case STRETCH_MANGLED:
        tag_mangled(trace, x.b);
        break;
      default:
        msg_report(9, M80005_TEXT_POSITION_DOES_NOT_FIT_IN, static_cast<long>(x.b));
        break;
    }
  }
  for (uint8_t s : r.touched) {
    if (s >= f.element_count) {
      keep_values(f, s, r.records[s].data(), r.records[s].size());
      continue;
    }
    const std::vector<StretchCell>& cells = r.cells[s];
    const std::vector<uint32_t>& open = r.open[s];
    SlotStack& st = f.slots[s];
    // Without an instance held from earlier stretches, the instances before
    // the first one still open are complete groups: written at once.
    size_t held = 0;
    if (st.cells.empty()) {
      held = open.empty() ? cells.size() : open.front();
      for (size_t i = 0; i < held; ++i) {
        keep(f, s, cells[i].start - 1);
        keep(f, s, cells[i].end - 1);
      }
    }
    const size_t base = st.cells.size();
    for (size_t i = held; i < cells.size(); ++i)
      st.cells.push_back(Cell{cells[i].start, cells[i].end});
    for (uint32_t i : open) st.open.push_back(base + (i - held));
  }
}
