#include "host/crdt/document.h"

#include <gtest/gtest.h>

namespace crdt {
namespace {

TEST(Document, EmptyDocumentHasRootMap) {
  Document doc;
  EXPECT_EQ(doc.object_type(ObjId::root()), ObjType::kMap);
  EXPECT_TRUE(doc.keys(ObjId::root()).empty());
  EXPECT_FALSE(doc.has_pending());
}

}  // namespace
}  // namespace crdt
