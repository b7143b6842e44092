#include "tests/support/ProjectSamples.h"

#include <string>

#include "tests/support/AfterEffectsBuilder.h"
#include "tests/support/IllustratorBuilder.h"
#include "tests/support/PremiereBuilder.h"
#include "tests/support/PsdBuilder.h"
#include "tests/support/SceneBuilder.h"
#include "tests/support/ZstdReference.h"

namespace vantrel::testing {
namespace {

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

std::vector<Bytes> premiereSamples() {
  PremiereBuilder project;
  project.stream({.id = "7"})
      .clip("/Users/ann/Job/Footage/a.mov", "../Footage/a.mov")
      .clip("/Volumes/Media/R&D <1>/b.wav")
      .clip("/Users/ann/Job/Stills/c.png", "", "7")
      .clip("C:\\Media\\d.mp4")
      .clip("/Users/ann/Job/Footage/a.mov")
      .media({.elements = {{"FilePath", "/Users/ann/Job/e.mov"},
                           {"MediaFileHistory0", "/Users/ann/Old/e.mov"},
                           {"RelativePath", "./e.mov"}}});
  PremiereBuilder small;
  small.clip("/Users/ann/Job/\xC3\xA9t\xC3\xA9.mov", "Footage/\xC3\xA9t\xC3\xA9.mov");
  return {project.gzip(), project.plain(), small.plain(), small.gzip()};
}

std::vector<Bytes> afterEffectsSamples() {
  namespace aep = testing::aep;
  const auto record = [](std::string path, std::optional<int> base = std::nullopt,
                         std::optional<int> target = std::nullopt) {
    return aep::recordJson({.fullpath = std::move(path), .base = base, .target = target});
  };
  const aep::File project{
      .top = {aep::leaf("head", "12345678"),
              aep::list("Fold", {aep::leaf("idta", "123"), aep::footage(record("/Users/ann/Job/Footage/a.mov", 2, 2)),
                                 aep::list("Fold", {aep::footage(record("/Volumes/Media/b.wav"))})}),
              aep::renderOutput(record("/Users/ann/Job/Renders/out.mov")),
              aep::list("btdk", {aep::footage(record("/Users/ann/hidden.mov"))}),
              aep::footage(aep::recordJson({.fullpath = "/Users/ann/Job/Art", .folder = true, .base = 1, .target = 2})),
              aep::footage(R"({"fullpath":"/Users/ann/Caf\u00e9 \"x\".png","server_name":"nas"})"),
              aep::footage(record("/Users/ann/Job/Footage/a.mov")), aep::footage(R"({"other":1})")},
      .trailing = {1, 2, 3}};
  const aep::File small{.top = {aep::footage(record("/Users/ann/Job/c.psd", 1, 1)), aep::raw({9, 9, 9})}};
  return {aep::write(project), aep::write(small)};
}

std::vector<Bytes> photoshopSamples() {
  namespace psd = testing::psd;
  std::vector<Bytes> out;
  for (const auto format : {psd::Format::psd, psd::Format::psb}) {
    psd::Document inner;
    inner.blocks = {psd::Block{"lnk2", psd::linkedFile({"/Users/ann/Job/inner.png"})}};
    psd::Entry embedded;
    embedded.type = "liFD";
    embedded.fileType = "8BPS";
    embedded.file = psd::build(inner).bytes;

    psd::Layer linked;
    linked.name = "Linked";
    linked.blocks = {psd::Block{"lnkD", psd::linkedFile({.fullPath = "/Users/ann/Job/Art/a.png",
                                                         .relPath = "../Art/a.png",
                                                         .originalPath = "/Users/ann/Job/Art/a.png"})}};
    psd::Layer pixels;
    pixels.name = "Pixels";
    pixels.blocks = {psd::Block{"PxSc", psd::externalFileLink({"/Volumes/Media/b.tif"})}};

    psd::Document document;
    document.format = format;
    document.layers = {psd::Layer{}, linked, pixels};
    document.blocks = {
        psd::Block{"lnk2",
                   psd::linkedData({psd::entry(embedded),
                                    psd::entry({.descriptor = psd::externalFileLink(
                                                    {.fullPath = "/Users/ann/Caf\xC3\xA9.png", .alias = true})})})},
        psd::Block{"lnk3", psd::linkedFile({"/Users/ann/Job/Art/a.png"})}};
    out.push_back(psd::build(document).bytes);

    psd::Document deep;
    deep.format = format;
    const auto records = psd::records({psd::Layer{}, linked}, format);
    deep.blocks = {psd::Block{"Lr16", records.bytes, "8B64", format == psd::Format::psb}};
    deep.merged = psd::Compression::rle;
    out.push_back(psd::build(deep).bytes);
  }
  return out;
}

std::vector<Bytes> cinema4dSamples() {
  using testing::c4d::Count;
  using testing::c4d::Scene;
  using testing::c4d::Text;
  Scene scene;
  scene.filler();
  scene.openNbm();
  scene.filler();
  scene.shortString("Users/ann/tex/wood.jpg");
  scene.filler();
  scene.relativeMarker();
  scene.shortString("tex/bark.png", Text::utf16);
  scene.filler();
  scene.shortString("Volumes/Media/" + std::string(260, 'x') + ".exr", Text::latin1, Count::two);
  scene.filler();
  scene.fileMarker();
  scene.shortString("Users/ann/\xE6\x9C\xA8/grain.tif", Text::utf16);
  scene.closeNbm();
  scene.filler();
  scene.longString("/Users/ann/Job/Footage/shot.mov");
  scene.filler();
  scene.outputMarker();
  scene.longString("/Users/ann/Job/Render/out.png");
  scene.filler();
  scene.longString("C:/Assets/stone.png");
  scene.filler();
  scene.longString("/Users/ann/Job/Footage/shot.mov");
  scene.filler();

  Scene small;
  small.openNbm();
  small.shortString("Users/ann/Job/a.hdr");
  small.closeNbm();
  small.longString("/Volumes/Media/b.abc");
  return {scene.bytes(), small.bytes()};
}

std::vector<Bytes> illustratorSamples() {
  const std::string text = privateText({{.path = "/Users/ann/Job/Art/a.psd", .relative = "../Art/"},
                                        {.path = "/Users/ann/Job/b.tif", .include = " /Users/ann/Job/b.tif"},
                                        {.path = "/Users/ann/Caf\\351 \\(1\\).png", .lineBreak = "\r"},
                                        {.path = "Art/relative.psd"},
                                        {.path = "/Users/ann/Job/Art/a.psd", .relative = "../Art/"}},
                                       {"/Users/ann/Job/Art/a.psd", "/Users/ann/Job/b.tif"});
  const std::string xmp =
      "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
      "<rdf:li stRef:filePath=\"/Users/ann/Job/b.tif\"/></x:xmpmeta>\n<?xpacket end=\"w\"?>";
  const std::string small = privateText({{.path = "/Volumes/Media/c.eps"}}, {"/Volumes/Media/c.eps"});

  Bytes zstd = bytesOf("%AI24_ZStandard_Data");
  const Bytes frame = referenceFrame(view(small), {});
  zstd.insert(zstd.end(), frame.begin(), frame.end());
  return {
      illustratorPdf({.privateData = bytesOf(text), .segment = 300, .xmp = xmp}),
      illustratorPdf({.privateData = zlibPrivate(text, "head"), .segment = 200}),
      illustratorPdf({.privateData = bytesOf(small),
                      .postscript = "%!PS-Adobe-3.0\n%%DocumentFiles:/Volumes/Media/c.eps\n%%EndComments\n"}),
      illustratorPdf({.privateData = zstd}),
      // A document older than the PDF form: the private text alone (read, never relinked).
      bytesOf("%!PS-Adobe-3.0\n%AI5_FileFormat 3.0\n" + small),
  };
}

}  // namespace

const char* name(ProjectKind kind) {
  switch (kind) {
    case ProjectKind::premiere:
      return "Premiere";
    case ProjectKind::afterEffects:
      return "AfterEffects";
    case ProjectKind::photoshop:
      return "Photoshop";
    case ProjectKind::cinema4d:
      return "Cinema4D";
    case ProjectKind::illustrator:
      return "Illustrator";
  }
  return "?";
}

std::vector<Bytes> projectSamples(ProjectKind kind) {
  switch (kind) {
    case ProjectKind::premiere:
      return premiereSamples();
    case ProjectKind::afterEffects:
      return afterEffectsSamples();
    case ProjectKind::photoshop:
      return photoshopSamples();
    case ProjectKind::cinema4d:
      return cinema4dSamples();
    case ProjectKind::illustrator:
      return illustratorSamples();
  }
  return {};
}

}  // namespace vantrel::testing
