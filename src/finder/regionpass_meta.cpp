// The region pass's branch for the documents of a meta-structure file: each
// selected document of the multi-file set is parsed from its data position
// and its regions recorded; 60005 when the file cannot be opened.
#include "finder/metadoc.h"
#include "finder/regions.h"
#include "msg/msg.h"

int region_meta_documents(void (*each_document)()) {
  return meta_documents(M60005_UNABLE_TO_OPEN_FILE, each_document) ? 1 : 0;
}
