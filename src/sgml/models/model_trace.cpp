// Trace lines of compiled models and name groups (switch g): the model's
// header, then one line per token; a name group's address, then one line
// per member.
#include "io/vqio.h"
#include "sgml/models/model.h"

// The printed text starts one byte past the start of the counted name, after its count byte. A
// null name prints as an empty string.
static const char* counted_text(const unsigned char* name) {
  return name == nullptr ? "" : reinterpret_cast<const char*>(name) + 1;
}

// Prints the header token, then each of the count tokens after it (indexes 1 to count inclusive,
// as model[0].count does not count the header). Group tokens print their flags and count one
// column in. Other tokens print their element record's address two columns in, with the name, or
// "#PCDATA" for the data token.
void trace_model(const ModelToken* model) {
  vqio_fprintf(vqio_stderr, "MODEL    %p %02x %d\n", static_cast<const void*>(model), model[0].flags,
               static_cast<int>(model[0].count));
  for (uint32_t i = 1; i <= model[0].count; ++i) {
    const ModelToken* t = &model[i];
    if (model_is_group(t)) {
      vqio_fprintf(vqio_stderr, "         %p %02x %d\n", static_cast<const void*>(t), t->flags,
                   static_cast<int>(t->count));
    } else {
      vqio_fprintf(vqio_stderr, "                      %p %02x %s\n", static_cast<void*>(t->etd),
                   t->flags,
                   model_type(t) == MODEL_PCDATA ? "#PCDATA" : counted_text(t->etd->name));
    }
  }
}

// The group is a null-ended array of element records. A null group prints only its address line,
// and the loop stops at the first null member.
void trace_element_group(ElementTypeDef* const* group) {
  vqio_fprintf(vqio_stderr, "ETDGRP   %p\n", static_cast<const void*>(group));
  for (; group != nullptr && *group != nullptr; ++group)
    vqio_fprintf(vqio_stderr, "         %p %s\n", static_cast<void*>(*group), counted_text((*group)->name));
}

void trace_notation_group(NotationRecord* const* group) {
  vqio_fprintf(vqio_stderr, "DCNGRP   %p\n", static_cast<const void*>(group));
  for (; group != nullptr && *group != nullptr; ++group)
    vqio_fprintf(vqio_stderr, "         %p %s\n", static_cast<void*>(*group), counted_text((*group)->name));
}
