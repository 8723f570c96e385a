// Tag stream: opening, closing and defining delimiter sets with their names.
#include <cstdlib>
#include <cstring>

#include "msg/msg.h"
#include "sinsi/sinsi.h"

namespace {

// A name sinsidt accepts: at most 256 bytes, none of them a delimiter of
// the set or the byte 255.
bool good_name(const char* name, const SinsiDelimiters* d) {
  size_t n = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p, ++n) {
    // The count is checked before each byte is looked at, so a name of exactly 256 bytes passes
    // and a 257th byte fails it.
    if (n >= SINSI_MAX_NAME) return false;
    // An end marker of 0 means the set has none, so it is only compared when nonzero; byte 255 is
    // refused for every set.
    if (*p == d->open || *p == d->close || (d->end != 0 && *p == d->end) || *p == 255)
      return false;
  }
  return true;
}

// Creates the delimiter record, symbol table and state table of a new set;
// false after an allocation failure (reported through the hook).
bool create_set(SinsiStream* s, const SinsiDelimiters* d) {
  // First is true only when no opening character had a set before this one, which decides
  // only_open below.
  bool first = true;
  for (int c = 0; c < 256; ++c)
    if (s->set_states[c] != nullptr) first = false;
  auto* record = static_cast<SinsiDelimiters*>(
      vq_malloc(1, sizeof(SinsiDelimiters), __LINE__, "sinsi/DefTags.c"));
  auto* states = static_cast<SinsiStateTable*>(
      vq_malloc(1, sizeof(SinsiStateTable), __LINE__, "sinsi/DefTags.c"));
  SinsySymtab* names = sinsycr();
  // On any allocation failure nothing has been stored in the stream yet, so its per-character
  // slots stay as they were.
  if (record == nullptr || states == nullptr || names == nullptr) {
    std::free(record);
    std::free(states);
    sinsyfr(names);
    return false;
  }
  *record = *d;
  sinsi_build_states(d, states);
  s->set_delimiters[d->open] = record;
  s->set_states[d->open] = states;
  s->set_names[d->open] = names;
  // Create_set runs only for an opening character without a set, so a second set always turns
  // only_open to -1.
  s->only_open = first ? d->open : -1;
  return true;
}

// A new stream without input or output; null after an allocation failure.
SinsiStream* new_stream() {
  // Zeroed allocation leaves every table slot null, at_end 0 and both callbacks unset.
  auto* s = static_cast<SinsiStream*>(
      vq_calloc(1, sizeof(SinsiStream), __LINE__, "sinsi/OpenStream.c"));
  if (s == nullptr) return nullptr;
  // Fields whose "none" value is -1, and the token pointer, are set after the zeroing.
  s->id = -1;
  s->token = s->buffer;
  s->pushed_back = -1;
  s->only_open = -1;
  return s;
}

}  // namespace

SinsiNameIndex* sinsi_index_names(const SinsySymtab* names) {
  // Shift 29 makes the hash's top three bits index 8 slots; each doubling takes one bit more,
  // until the slots are at least twice the names. Example: 5 names give 16 slots, shift 28.
  uint32_t slots = 8, shift = 29;
  while (slots < 2 * static_cast<uint32_t>(names->count)) {
    slots *= 2;
    --shift;
  }
  // The slots follow the header in the same block.
  auto* index = static_cast<SinsiNameIndex*>(
      std::calloc(1, sizeof(SinsiNameIndex) + slots * sizeof(SinsiNameSlot)));
  if (index == nullptr) return nullptr;
  index->shift = shift;
  index->mask = slots - 1;
  // The slots sit right after the header, so the single free() that the header notes releases
  // both.
  index->slots = reinterpret_cast<SinsiNameSlot*>(index + 1);
  for (int32_t i = 0; i < names->count; ++i) {
    const SinsyEntry& e = names->by_id[i];
    const auto* p = reinterpret_cast<const unsigned char*>(e.name);
    const size_t n = e.length;
    uint32_t at = n == 0 ? sinsi_name_slot(index, 0, 0, 0) : sinsi_name_slot(index, n, p[0], p[n - 1]);
    while (index->slots[at].name != nullptr) at = (at + 1) & index->mask;
    // The end is p + n, so the head never reads past the name's own bytes.
    index->slots[at] = SinsiNameSlot{sinsi_name_head(p, n, p + n), e.name, e.length, e.id};
  }
  return index;
}

SinsiStream* sinsios(void* input, void* output, SinsiReadFn read, SinsiWriteFn write) {
  if (input == nullptr && output == nullptr && read == nullptr && write == nullptr)
    return nullptr;
  SinsiStream* s = new_stream();
  if (s == nullptr) return nullptr;
  s->input = input;
  s->output = output;
  s->read = read;
  s->write = write;
  // A stream without any input is at its end from the start.
  s->at_end = (input == nullptr && read == nullptr) ? 1 : 0;
  return s;
}

SinsiStream* sinsiob(void* handle, SinsiBlockFn fill) {
  if (fill == nullptr) return nullptr;
  SinsiStream* s = new_stream();
  if (s == nullptr) return nullptr;
  s->input = handle;
  s->fill = fill;
  return s;
}

int sinsicl(SinsiStream* s) {
  if (s == nullptr) return SINSI_OK;
  // Only a failed flush counts; status 11 (callback or no output stream) closes with 0.
  int status = sinsifs(s) == SINSI_FAILED ? SINSI_FAILED : SINSI_OK;
  for (int c = 0; c < 256; ++c) {
    std::free(s->set_states[c]);
    std::free(s->set_delimiters[c]);
    sinsyfr(s->set_names[c]);
    std::free(s->set_index[c]);
  }
  sinsyfr(s->attribute_names);
  std::free(s->attribute_index);
  std::free(s);
  return status;
}

int sinsidt(SinsiStream* s, const char* const* names, const int32_t* ids,
            const SinsiDelimiters* d) {
  if (s == nullptr || names == nullptr || ids == nullptr || d == nullptr) return SINSI_BAD;
  // Every name is checked before anything changes, so one bad name or id rejects the whole list.
  for (size_t i = 0; names[i] != nullptr; ++i)
    if (!good_name(names[i], d) || ids[i] == -1) return SINSI_BAD;

  const SinsiDelimiters* known = s->set_delimiters[d->open];
  if (known == nullptr) {
    if (!create_set(s, d)) return SINSI_FAILED;
  } else if (known->end != d->end || known->close != d->close) {
    return SINSI_CONFLICT;
  }
  const int status = sinsyad(s->set_names[d->open], names, ids);
  // Names may have been added even when not all were.
  std::free(s->set_index[d->open]);
  // The index is rebuilt from the whole table; a null result sends look-ups to the table.
  s->set_index[d->open] = sinsi_index_names(s->set_names[d->open]);
  return status;
}
