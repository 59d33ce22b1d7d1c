#include "AppTestSupport.h"
#include "app/SidebarItem.h"
#include "sync/SyncQueries.h"

#include <gtest/gtest.h>

namespace folvia {
namespace {

using test::PhonesRig;
using test::waitUntil;

// A new manifest is stored under its placeholder name, and the Manifests page is asked to show
// it with its name open for renaming.
TEST(PhonesController, ANewManifestIsStoredUntitledAndOpenedForRenaming)
{
    PhonesRig f;
    f.phones.newManifest();
    ASSERT_TRUE(waitUntil([&] { return f.phones.renamingManifest().has_value(); }));
    const std::vector<ManifestSummary> stored = manifests(*f.library.store());
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].name, "Untitled Manifest");
    EXPECT_EQ(f.phones.renamingManifest(), stored[0].id);
    EXPECT_EQ(f.phones.revealedManifest(), stored[0].id);
    EXPECT_EQ(f.browse.revealedSection(), SidebarItem::manifests);
}

}
}
