#include <gtest/gtest.h>

#include <filesystem>

#include "core/cleanup/CleanUp.h"
#include "core/files/SafeMoves.h"
#include "core/platform/Dataless.h"
#include "core/platform/Json.h"
#include "tests/support/Founds.h"
#include "tests/support/PremiereBuilder.h"
#include "tests/support/PsdBuilder.h"
#include "tests/support/RelinkJob.h"
#include "tests/support/TextProject.h"

namespace vantrel {
namespace {

using Record = Relink::Record;
using Paths = std::vector<std::string>;
namespace fs = std::filesystem;

const std::string kZeros(64, '0');

// Job holds a Premiere edit that links two clips on the old drive and a Photoshop poster
// of the job, and a poster that links a picture on the old drive. A beside relink writes
// Edit_relinked.prproj and Poster_relinked.psd; the relinked edit links the relinked poster.
class CleanUpLook : public testing::RelinkJob {
 protected:
  void SetUp() override {
    RelinkJob::SetUp();
    disk.file("Job/Media/a.mov");
    disk.file("Job/Media/b.mov");
    disk.file("Job/Media/c.png");
    poster = disk.file("Job/Design/Poster.psd", asText(posterBytes("/Old/c.png")));
    testing::PremiereBuilder builder;
    builder.clip("/Old/a.mov").clip("/Old/b.mov").clip(poster);
    edit = disk.file("Job/Edit/Edit.prproj", asText(builder.gzip()));
    const auto done = plan().run();
    ASSERT_EQ(done.made.size(), 2u);
    records = done.made;
    // The edit's record first, whatever order the run wrote them in.
    if (records[0].from != edit) std::swap(records[0], records[1]);
    editCopy = job("Edit/Edit_relinked.prproj");
    posterCopy = job("Design/Poster_relinked.psd");
    ASSERT_EQ(records[0].to, editCopy);
    ASSERT_EQ(records[1].to, posterCopy);
  }

  static Bytes posterBytes(const std::string& link) {
    testing::psd::Document document;
    document.blocks = {testing::psd::Block{"lnk2", testing::psd::linkedFile({.fullPath = link, .name = "c.png"})}};
    return testing::psd::build(document).bytes;
  }

  CleanUp::Facts look(const std::vector<CleanUp::Away>& away = {}, const Others& others = {}) const {
    return CleanUp::look(root, records, away, others);
  }

  static const CleanUp::Fact* factOf(const CleanUp::Facts& facts, const std::string& from) {
    for (const auto& fact : facts.all)
      if (fact.from == from) return &fact;
    return nullptr;
  }

  // A copy of `file` at `relative` in the disk folder.
  std::string copied(const std::string& file, const std::string& relative) const {
    const std::string to = disk / relative;
    fs::create_directories(fs::path(to).parent_path());
    fs::copy_file(file, to);
    return to;
  }

  std::string edit;
  std::string poster;
  std::string editCopy;
  std::string posterCopy;
  std::vector<Record> records;
};

TEST_F(CleanUpLook, FactsOfFreshRelinkedCopies) {
  // Records that are no candidates: written over the original with a backup, onto
  // itself, and of another folder.
  records.push_back({.from = edit,
                     .to = job("Edit/Other.prproj"),
                     .backup = disk / "Backups/Edit.prproj",
                     .fromSum = kZeros,
                     .toSum = kZeros});
  records.push_back({.from = poster, .to = poster, .fromSum = kZeros, .toSum = kZeros});
  records.push_back({.from = disk / "Elsewhere/x.prproj", .to = editCopy, .fromSum = kZeros, .toSum = kZeros});

  const auto facts = look();
  EXPECT_EQ(facts.root, root);
  EXPECT_EQ(facts.scan.root, root);
  EXPECT_EQ(facts.unread, 0);
  ASSERT_EQ(facts.all.size(), 2u);
  // In the file manager's order of the originals: Design before Edit.
  const auto& posterFact = facts.all[0];
  const auto& editFact = facts.all[1];
  EXPECT_EQ(posterFact.from, poster);
  EXPECT_EQ(posterFact.copy, posterCopy);
  EXPECT_EQ(posterFact.bytes, records[1].bytes);
  EXPECT_EQ(posterFact.sum, records[1].fromSum);
  EXPECT_EQ(posterFact.copySum, records[1].toSum);
  EXPECT_TRUE(posterFact.faults.empty());
  EXPECT_FALSE(posterFact.gone || posterFact.offline || posterFact.newer || posterFact.opened);
  EXPECT_FALSE(posterFact.only);
  EXPECT_EQ(posterFact.users, Paths{edit});
  EXPECT_TRUE(posterFact.unsure.empty());

  EXPECT_EQ(editFact.from, edit);
  EXPECT_EQ(editFact.copy, editCopy);
  EXPECT_EQ(editFact.sum, fileSum(edit));
  EXPECT_TRUE(editFact.faults.empty()) << editFact.faults.front();
  EXPECT_TRUE(editFact.users.empty());

  // The plan: both go, as the edit that uses the poster goes too; with the edit ticked
  // off, the poster stays for it.
  const CleanUp planned(facts);
  ASSERT_EQ(planned.items.size(), 2u);
  EXPECT_TRUE(planned.items[0].on);
  EXPECT_TRUE(planned.items[1].on);
  const CleanUp editStays(facts, {.ticks = {{edit, false}}});
  EXPECT_FALSE(editStays.items[0].on);
  EXPECT_TRUE(editStays.items[0].can);
  EXPECT_EQ(editStays.items[0].why, "\u201CEdit.prproj\u201D uses it");
}

TEST_F(CleanUpLook, TheLaterRecordWinsUnlessItsCopyIsGone) {
  const std::string second = copied(editCopy, "Job/Edit/Edit_relinked 2.prproj");
  records.push_back({.from = edit, .to = second, .fromSum = records[0].fromSum, .toSum = kZeros, .bytes = 77});
  auto facts = look();
  const auto* fact = factOf(facts, edit);
  ASSERT_TRUE(fact);
  EXPECT_EQ(fact->copy, second);
  EXPECT_EQ(fact->bytes, 77);
  // It no longer matches its record: it was saved since, so it was opened.
  EXPECT_TRUE(fact->opened);

  records.push_back({.from = edit, .to = job("Edit/gone.prproj"), .fromSum = kZeros, .toSum = kZeros, .bytes = 1});
  facts = look();
  EXPECT_EQ(factOf(facts, edit)->copy, second);
  EXPECT_TRUE(factOf(facts, edit)->faults.empty());

  // With no copy there at all, the last record speaks.
  fs::remove(second);
  fs::remove(editCopy);
  facts = look();
  EXPECT_EQ(factOf(facts, edit)->copy, job("Edit/gone.prproj"));
  // Its record's sum of the original decides too.
  EXPECT_EQ(factOf(facts, edit)->faults,
            (Paths{"It was saved after its copy was made", "\u201Cgone.prproj\u201D isn't where it was"}));
}

TEST_F(CleanUpLook, ChainsAndLoopsOfCopies) {
  const std::string second = copied(editCopy, "Job/Edit/Edit_relinked_relinked.prproj");
  records.push_back({.from = editCopy, .to = second, .fromSum = kZeros, .toSum = fileSum(second), .bytes = 5});
  records.push_back({.from = second, .to = editCopy, .fromSum = kZeros, .toSum = kZeros, .bytes = 6});  // a loop
  const auto facts = look();
  const auto* fact = factOf(facts, edit);
  ASSERT_TRUE(fact);
  EXPECT_EQ(fact->copy, second);
  EXPECT_EQ(fact->bytes, 5);
  // The original is compared with the first record's sum.
  EXPECT_FALSE(fact->newer);
  EXPECT_TRUE(fact->faults.empty());
  EXPECT_FALSE(fact->opened);
}

TEST_F(CleanUpLook, PutAwayOriginals) {
  const std::string archived = job("Edit/_Archive/Edit.prproj");
  fs::create_directories(fs::path(archived).parent_path());
  fs::rename(edit, archived);
  const std::vector<CleanUp::Away> away = {{.from = edit, .to = archived, .sum = records[0].fromSum}};

  auto facts = look(away);
  EXPECT_FALSE(factOf(facts, edit));
  // The scan reads the archived edit, but a project put away uses nothing.
  ASSERT_TRUE(factOf(facts, poster));
  EXPECT_TRUE(factOf(facts, poster)->users.empty());
  EXPECT_NE(std::find(facts.scan.projects.begin(), facts.scan.projects.end(), archived), facts.scan.projects.end());

  // Back at its place, it has a fact again.
  copied(archived, "Job/Edit/Edit.prproj");
  facts = look(away);
  ASSERT_TRUE(factOf(facts, edit));
  EXPECT_TRUE(factOf(facts, edit)->faults.empty());

  // Gone without an entry in the log: a fact that says so.
  fs::remove(edit);
  facts = look();
  ASSERT_TRUE(factOf(facts, edit));
  EXPECT_TRUE(factOf(facts, edit)->gone);
  EXPECT_TRUE(factOf(facts, edit)->faults.empty());
  EXPECT_EQ(CleanUp(facts).items[1].why, "It isn't where it was");
}

TEST_F(CleanUpLook, FaultsOfTheOriginalAndTheCopy) {
  // The original saved after its copy was made; the copy now links other, missing files.
  disk.file("Job/Edit/Edit.prproj", asText(testing::PremiereBuilder().clip("/Old/a.mov").gzip()));
  testing::PremiereBuilder other;
  other.clip("/Nowhere/x.mov").clip("/Nowhere/y.mov");
  disk.file("Job/Edit/Edit_relinked.prproj", asText(other.gzip()));
  auto facts = look();
  const auto* fact = factOf(facts, edit);
  ASSERT_TRUE(fact);
  EXPECT_TRUE(fact->newer);
  EXPECT_EQ(fact->faults,
            (Paths{"It was saved after its copy was made", "\u201CEdit_relinked.prproj\u201D still misses 2 files",
                   "\u201CEdit_relinked.prproj\u201D uses other files now"}));
  EXPECT_EQ(fact->only, "\u201Ca.mov\u201D");
  EXPECT_FALSE(fact->opened);

  // One missing path, linked twice, is one missing file.
  testing::PremiereBuilder twice;
  twice.clip("/Nowhere/a.mov").clip("/Nowhere/a.mov").clip(poster);
  disk.file("Job/Edit/Edit_relinked.prproj", asText(twice.gzip()));
  facts = look();
  EXPECT_EQ(factOf(facts, edit)->faults,
            (Paths{"It was saved after its copy was made", "\u201CEdit_relinked.prproj\u201D still misses a file"}));
  EXPECT_FALSE(factOf(facts, edit)->only);
}

TEST_F(CleanUpLook, EveryOriginalAndCopyOfManyHasItsOwnSum) {
  // More originals than are summed at once, each of other bytes; every third is saved
  // again after its copy was made.
  const auto posterOf = [](int fill) {
    testing::psd::Document document;
    document.fill = static_cast<std::uint8_t>(fill);
    document.blocks = {testing::psd::Block{"lnk2", testing::psd::linkedFile({.fullPath = "/Old/c.png", .name = "c.png"})}};
    return asText(testing::psd::build(document).bytes);
  };
  std::vector<std::string> originals;
  for (int i = 0; i < 13; ++i) originals.push_back(disk.file("Job/Posters/P" + std::to_string(i) + ".psd", posterOf(i)));
  records = plan().run().made;
  for (std::size_t i = 0; i < originals.size(); i += 3) disk.file("Job/Posters/P" + std::to_string(i) + ".psd", posterOf(100));

  const auto facts = look();
  for (std::size_t i = 0; i < originals.size(); ++i) {
    const auto* fact = factOf(facts, originals[i]);
    ASSERT_TRUE(fact) << originals[i];
    EXPECT_EQ(fact->sum, fileSum(originals[i])) << originals[i];
    EXPECT_EQ(fact->copySum, fileSum(fact->copy)) << originals[i];
    EXPECT_EQ(fact->newer, i % 3 == 0) << originals[i];
  }
}

TEST_F(CleanUpLook, CopiesThatCannotBeRead) {
  // Outside the checked folder: the scan never read it.
  const std::string outside = copied(editCopy, "Elsewhere/Edit_relinked.prproj");
  records[0].to = outside;
  auto facts = look();
  EXPECT_EQ(factOf(facts, edit)->faults, Paths{"\u201CEdit_relinked.prproj\u201D can't be read"});
  EXPECT_EQ(factOf(facts, edit)->copySum, fileSum(outside));

  // Damaged inside the folder.
  disk.file("Job/Design/Poster_relinked.psd", "not a document");
  facts = look();
  EXPECT_EQ(factOf(facts, poster)->faults, Paths{"\u201CPoster_relinked.psd\u201D can't be read"});
  EXPECT_EQ(CleanUp(facts).items[0].why, "\u201CPoster_relinked.psd\u201D can't be read");
}

TEST_F(CleanUpLook, OnlineOnlyFilesAreNeverRead) {
  ASSERT_TRUE(Dataless::mark(edit));
  ASSERT_TRUE(Dataless::mark(posterCopy));
  const auto facts = look();
  const auto* editFact = factOf(facts, edit);
  EXPECT_TRUE(editFact->offline);
  EXPECT_EQ(editFact->faults, Paths{"It's online only now"});
  EXPECT_EQ(editFact->sum, "");
  const auto* posterFact = factOf(facts, poster);
  EXPECT_TRUE(posterFact->offline);
  EXPECT_EQ(posterFact->faults, Paths{"\u201CPoster_relinked.psd\u201D is online only now"});
  EXPECT_EQ(posterFact->copySum, "");
  // Neither the edit's links nor the copy's are known now, and both kinds can use a
  // Photoshop document.
  EXPECT_EQ(posterFact->unsure, (Paths{posterCopy, edit}));
  // Whatever the options, neither goes.
  const CleanUp planned(facts, {.place = CleanUp::Place::folder(disk / "Old projects"), .verify = false});
  EXPECT_TRUE(planned.ready().empty());
}

TEST_F(CleanUpLook, ACancelledLookReadsNothingAndReportsEveryOriginal) {
  std::stop_source stop;
  stop.request_stop();
  const auto facts = CleanUp::look(root, records, {}, {}, stop.get_token());
  ASSERT_EQ(facts.all.size(), 2u);
  EXPECT_EQ(facts.all[1].faults, (Paths{"It can't be read", "\u201CEdit_relinked.prproj\u201D can't be read"}));
  EXPECT_EQ(facts.all[1].sum, "");
}

TEST_F(CleanUpLook, AnOriginalWithoutLinksUsesTheSameFiles) {
  const std::string plain = disk.file("Job/Design/Plain.psd", asText(testing::psd::build({}).bytes));
  const std::string plainCopy = copied(plain, "Job/Design/Plain_relinked.psd");
  records.push_back({.from = plain, .to = plainCopy, .fromSum = fileSum(plain), .toSum = fileSum(plainCopy)});
  const auto facts = look();
  const auto* fact = factOf(facts, plain);
  ASSERT_TRUE(fact);
  EXPECT_EQ(fact->only, "the same files");
  EXPECT_TRUE(fact->faults.empty());
  const CleanUp inTrash(facts, {.place = CleanUp::Place::trash()});
  EXPECT_EQ(inTrash.items[0].why, "Open \u201CPlain_relinked.psd\u201D and save it first");
}

TEST_F(CleanUpLook, ProjectsElsewhere) {
  // A scene of the folder that its scan cannot read, with a copy of its own.
  const std::string scene = disk.file("Job/Scene.c4d", "scene");
  const std::string sceneCopy = disk.file("Job/Scene_relinked.c4d", "scene 2");
  records.push_back({.from = scene, .to = sceneCopy, .fromSum = fileSum(scene), .toSum = fileSum(sceneCopy)});

  Others others;
  const auto project = [](std::optional<std::string> why, std::vector<Link> links = {}) {
    Others::Project out;
    out.why = std::move(why);
    out.links = std::move(links);
    return out;
  };
  others.folders.emplace_back(disk / "Other");
  others.projects[disk / "Other/x.prproj"] = project("This project is damaged.");
  others.projects[disk / "Other/y.indd"] = project("This project is damaged.");
  others.projects[disk / "Other/fine.aep"] = project(std::nullopt);
  // Inside the folder and of a kind the scan reads: the scan's own answer counts.
  others.projects[root + "/Old.aep"] = project("This project is damaged.");
  // A project elsewhere that links the poster's folder.
  others.projects[disk.file("Other/Folder.prproj")] = project(std::nullopt, {testing::mediaFolder(root + "/Design")});
  // The index as the application reads it from others.json.
  const std::string store = disk / "data/others.json";
  disk.file("data/others.json", json::dump(json::Json(others)));
  const auto facts = look({}, Others::from(store));

  // A scene can use a Photoshop document: the scene and its copy, which the scan could
  // not read, are unsure users of the poster.
  EXPECT_EQ(factOf(facts, poster)->unsure, (Paths{scene, sceneCopy, disk / "Other/x.prproj", disk / "Other/y.indd"}));
  EXPECT_EQ(factOf(facts, edit)->unsure, Paths{disk / "Other/x.prproj"});
  // A Premiere project cannot use a scene; the unreadable copy of the scene can.
  EXPECT_EQ(factOf(facts, scene)->unsure, Paths{sceneCopy});
  EXPECT_EQ(facts.unread, 2);
  EXPECT_EQ(factOf(facts, poster)->users, (Paths{edit, disk / "Other/Folder.prproj"}));

  const CleanUp planned(facts, {.verify = false});
  EXPECT_EQ(planned.items[1].why,
            "\u201Cx.prproj\u201D may use it, and couldn't be read");  // Edit
}

TEST(CleanUpKinds, CanUse) {
  struct Case {
    const char* project;
    const char* file;
    bool can;
  };
  const Case cases[] = {
      {"/a.indd", "/b.psd", true},     {"/a.indd", "/b.AI", true},     {"/a.indd", "/b.aep", false},
      {"/a.indd", "/b.prproj", false}, {"/a.mov", "/b.c4d", true},     {"/a", "/b.aep", true},
      {"/a.psd", "/b.psb", true},      {"/a.psd", "/b.psd", true},     {"/a.psd", "/b.c4d", false},
      {"/a.ai", "/b.prproj", false},   {"/a.c4d", "/b.c4d", true},     {"/a.c4d", "/b.aep", false},
      {"/a.C4D", "/b.psd", true},      {"/a.aep", "/b.c4d", true},     {"/a.AEP", "/b.prproj", true},
      {"/a.prproj", "/b.aep", true},   {"/a.prproj", "/b.c4d", false}, {"/a.prproj", "/b.prproj", true},
  };
  for (const auto& c : cases) EXPECT_EQ(CleanUp::canUse(c.project, c.file), c.can) << c.project << " " << c.file;
}

TEST(CleanUpKinds, FileNames) {
  std::vector<Scan::Found> links;
  for (const char* path : {"/Volumes/Media/Clip.MOV", "C:\\Job\\Shot.EXR", "d:/job/sub/", "\\\\server\\share\\x.wav",
                           "Footage/rel.mp4", "/", "/Job/Folder/"})
    links.push_back(testing::found("/p.prproj", path, Standing::missing));
  EXPECT_EQ(CleanUp::fileNames(links),
            (std::set<std::string>{"clip.mov", "shot.exr", "sub", "x.wav", "rel.mp4", "/", "folder"}));
}

TEST(CleanUpKinds, UsedByCountsFoundFilesSequencesAndNothingPutAway) {
  testing::TempDir dir;
  for (const char* name : {"shot_001.exr", "shot_002.exr", "other.exr"}) dir.write(std::string("Job/") + name, "x");
  const std::string frame = dir / "Job/shot_001.exr";
  const std::string archived = dir.write("Job/_Archive/Old.prproj", "x");
  const std::vector<Scan::Found> links = {
      testing::found(dir / "Job/Edit.prproj", "/Old/shot_001.exr", Standing::inside, frame),
      testing::found(archived, "/Old/other.exr", Standing::inside, dir / "Job/other.exr"),
      testing::found(dir / "Job/Edit.prproj", "/Old/none.exr", Standing::missing),
  };
  const auto index = CleanUp::usedBy(links, dir / "Job", {{.from = dir / "Job/Old.prproj", .to = archived, .sum = ""}});
  const std::set<std::string> edit = {dir / "Job/Edit.prproj"};
  EXPECT_EQ(index, (std::map<std::string, std::set<std::string>>{{dir / "Job/shot_001.exr", edit},
                                                                 {dir / "Job/shot_002.exr", edit}}));
}

}  // namespace
}  // namespace vantrel
