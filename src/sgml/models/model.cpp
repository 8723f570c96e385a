// The pseudo element types, extents of model groups, context states and
// the hit-bit operations that the context checks share.
#include "sgml/models/model.h"

#include "msg/msg.h"
#include "sgml/counted.h"
#include "sgml/models/pseudo.h"
#include "sgml/parser_state.h"

// Builds a record holding only the name from save_name and the ETD_MADE flag.
ElementTypeDef* pseudo_element(const unsigned char* counted) {
  auto* e = static_cast<ElementTypeDef*>(sgml_calloc(sizeof(ElementTypeDef)));
  e->name = save_name(counted);
  e->flags = ETD_MADE;
  return e;
}

ElementTypeDef* pseudo_data_make() {
  static constexpr auto kPcdataName = counted_literal("#PCDATA");
  // Made on the first call only; later calls return the same record.
  if (pseudo_data_record == nullptr) pseudo_data_record = pseudo_element(kPcdataName.data());
  return pseudo_data_record;
}

// Sums the extents of the first `members` members after the group token: members taking 1 and 3
// tokens give 4.
int model_group_size(const ModelToken* group, int members) {
  int size = 0;
  const ModelToken* t = group + 1;
  for (int m = 0; m < members; ++m) {
    const int n = model_token_size(t);
    size += n;
    t += n;
  }
  return size;
}

void context_state_init(ContextState* state, int words) {
  VQ_ASSERT(words >= 1);
  state->words = words;
  // Reset follows setting words, so hit storage shorter than the new count is made again.
  context_state_reset(state);
  context_forget_models();
}

void context_state_start(ContextState* state) {
  // Drops kept deeper-level storage: level 0 at token 1, depth 0, and one level of cleared hit
  // words.
  state->levels.assign(1, ContextLevel{1, 0});
  state->hits.assign(static_cast<size_t>(state->words), 0);
  state->wide = false;
}

void state_copy(ContextState* to, const ContextState* from) {
  if (to == from) return;
  to->words = from->words;
  to->levels = from->levels;  // keeps the save area's storage from check to check
  to->hits = from->hits;
  to->wide = from->wide;
}

static bool bit_set(const uint32_t* hits, int member) {
  // Member 33 reads bit 0 of word 1.
  return (hits[(member - 1) / 32] >> ((member - 1) % 32)) & 1u;
}

int group_all_hit(const ModelToken* group, const uint32_t* hits, int except, int count_optional) {
  const ModelToken* t = group + 1;
  // Stepping t by each member's extent skips nested group tokens, keeping t on member m.
  for (int m = 1; m <= static_cast<int>(group->count); ++m) {
    if (m != except && !bit_set(hits, m) && (count_optional || !(t->flags & MODEL_OPTIONAL)))
      return 0;
    t += model_token_size(t);
  }
  return 1;
}

int any_hit(const uint32_t* hits, int words) {
  for (int w = 0; w < words; ++w)
    if (hits[w] != 0) return 1;
  return 0;
}
