// The level, element list and root reports, and the dtd and query modes
// as the dispatcher runs them.
#include <vector>

#include "finder/dtdreport.h"
#include "finder/dtdreport_internal.h"
#include "io/vqio.h"
#include "msg/msg.h"
#include "sgml/sgml.h"

namespace {

// The document element the options record names, or null.
const char* named_document_element() {
  // An empty document name counts as none, so the dtd and query modes then take their _all form.
  if (sgml_options().document_name.empty()) return nullptr;
  return sgml_options().document_name.c_str();
}

}  // namespace

void level_mode() {
  std::vector<const char*> names(kDtdElementLimit);
  std::vector<int32_t> depths(kDtdElementLimit);
  int count = 0;
  // The entries come ordered by qsort_by_int on depth; an element that no path from *DOC reaches
  // keeps depth -1.
  element_levels(kDtdElementLimit, &count, names.data(), depths.data());
  for (int i = 0; i < count; ++i) {
    // *DOC itself is the walk's root at depth 0, so the document element prints as level 1.
    if (is_doc_pseudo(names[i])) continue;
    vqio_fprintf(vqio_stdout, "%-20s level %2d\n", names[i], static_cast<int>(depths[i]));
  }
}

void elist_mode() {
  for (const char* name : listed_elements()) vqio_fprintf(vqio_stdout, "%s\n", name);
}

void root_mode() {
  // A counted name: the length byte is the four characters plus 2, as declared_element builds it.
  static const unsigned char kDocCounted[] = "\006*DOC";
  const ElementTypeDef* doc = etd_find(kDocCounted);
  if (doc == nullptr) {
    vq_report(2, GetMsgNumText(M220016_ELEMENT_DOES_NOT_EXIST_IN_DTD), kDocPseudoName);
    return;
  }
  std::vector<const ElementTypeDef*> elements;
  // Only the first element token of *DOC's model is printed; a model without a group prints
  // nothing.
  model_elements(doc->model, &elements);
  if (!elements.empty())
    vqio_fprintf(vqio_stdout, "{DefaultRegion %s}\n", name_chars(elements[0]->name));
}

void dtd_mode_run() {
  if (const char* name = named_document_element()) {
    dtd_mode(name);
  } else {
    dtd_mode_all();
  }
}

void query_mode_run() {
  if (const char* name = named_document_element()) {
    query_mode(name);
  } else {
    query_mode_all();
  }
}
