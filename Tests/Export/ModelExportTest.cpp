#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "Export/ModelExport.h"
#include "Foundation/Sha256.h"
#include "GlbTestFile.h"
#include "HostSim/Model3D/SimModel3D.h"
#include "HostSim/Palette/SimView.h"
#include "Platform/OS/Environment.h"
#include "Shell/Logger.h"
#include "Tests/Foundation/DecimalCommaLocale.h"
#include "Tests/HostSim/ProjectTestFixture.h"

namespace Korvane {
namespace {

class ModelExportTest : public HostSimTest::SampleHouseTest {
 protected:
  void SetUp() override {
    HostSim::ResetModel3DState();
    HostSimTest::SampleHouseTest::SetUp();
  }
  void TearDown() override {
    HostSimTest::SampleHouseTest::TearDown();
    HostSim::ResetModel3DState();
  }

  static ModelExportOptions Options(bool buildingOnly, bool buildGlb = true) {
    ModelExportOptions options;
    options.buildingOnly = buildingOnly;
    options.buildGlb = buildGlb;
    return options;
  }

  // Each object's top gets a 10 x 10 texture "Leaves" whose first pixels are fully
  // transparent and the rest opaque.
  static void GiveObjectsALeafTexture(int transparentPixels) {
    HostSim::Model3DState().adjust = [transparentPixels](ModelerAPI::Model& model) {
      for (ModelerAPI::Element& e : model.elements) {
        if (e.type != 15) continue;
        ModelerAPI::Polygon& top = e.meshBodies.at(0).polygons.at(1);
        top.textureIndex = 7;
        top.textureScale = 1.0;
        top.texture.name = GS::UniString("Leaves");
        top.texture.width = 10;
        top.texture.height = 10;
        top.texture.hasAlpha = true;
        for (int i = 0; i < 100; ++i) top.texture.argb.push_back(i < transparentPixels ? 0x00204010u : 0xFF30A020u);
      }
    };
  }

  std::int32_t ListedOfType(API_ElemTypeID type) {
    std::int32_t n = 0;
    for (const HostSim::SimElement& e : Model().elements) {
      if (e.type == type && HostSim::SimModel::Is3DType(e.type) && Model().OnVisibleLayer(e)) ++n;
    }
    return n;
  }
};

TEST_F(ModelExportTest, SampleHouseGivesOneBoxPerExportedElement) {
  const ModelExportResult result = ModelExport::Run(Options(false));
  ASSERT_EQ(result.code, 0u) << result.message;
  EXPECT_TRUE(result.message.empty());
  EXPECT_FALSE(result.nothingToExport);
  EXPECT_EQ(result.listedElements, 28u);  // everything but the title text and the door label
  EXPECT_EQ(result.modelElements, 28);
  EXPECT_EQ(result.zonesSkipped, 1);
  EXPECT_EQ(result.siteSkipped, 1);
  EXPECT_EQ(result.openingsSkipped, 0);
  EXPECT_EQ(result.outsideSkipped, 0);
  // Every other element is a box of six quads, two triangles each.
  EXPECT_EQ(result.stats.triangles, 26 * 12);
  EXPECT_EQ(result.stats.degenerateDropped, 0);
  EXPECT_EQ(result.stats.primitives, 4);  // brick, glass, wood and the plain surface
  EXPECT_EQ(result.fileName, "Sample House.glb");
  EXPECT_EQ(result.projectName, "Sample House");
  EXPECT_EQ(result.appVersion, "Archicad 30.0 build 3001");
  EXPECT_EQ(result.builder, nullptr);

  Testing::GlbFile file;
  ASSERT_EQ(Testing::CheckGlb(result.glb, file), "");
  EXPECT_EQ(file.json.Find("asset")->Find("generator")->Text(), "KOR\\VANE for ARCHICAD 1.3.5");
  // The glass surface's 70 % transparency makes a blended material of alpha 0.3.
  std::map<std::string, std::string> alphaModes;
  for (const JsonValue& material : file.json.Find("materials")->Items()) {
    const JsonValue* mode = material.Find("alphaMode");
    alphaModes[std::string(material.Find("name")->Text())] = mode ? std::string(mode->Text()) : "";
  }
  EXPECT_EQ(alphaModes, (std::map<std::string, std::string>{{"Brick", ""}, {"Generic", ""}, {"Glass", "BLEND"},
                                                             {"Wood", ""}}));

  // The sight the export made is gone and the 3D window's own is selected again.
  EXPECT_TRUE(HostSim::Model3DState().sights.empty());
  EXPECT_EQ(HostSim::Model3DState().selected, 0);
}

TEST_F(ModelExportTest, SampleHouseFileKeepsEveryByte) {
  struct Case {
    bool site;
    const char* digest;
  };
  const Case cases[] = {{false, "bda6b35818246577f8da559bf501a33eee707f5d15b33fcd0f80335399b420ad"},
                        {true, "115e77781834e7a0bd5439cb5f58647fd3e697db5cbc66915dbce7ca81bd5b62"}};
  for (const Case& c : cases) {
    ModelExportOptions options = Options(false);
    options.includeSiteMesh = c.site;
    const ModelExportResult result = ModelExport::Run(options);
    ASSERT_EQ(result.code, 0u) << result.message;
    EXPECT_EQ(Sha256Hex(result.glb.data(), result.glb.size()), c.digest) << "site " << c.site;
  }
}

TEST_F(ModelExportTest, SiteMeshIsKeptOnlyWhenAsked) {
  ModelExportOptions options = Options(false);
  options.includeSiteMesh = true;
  const ModelExportResult result = ModelExport::Run(options);
  ASSERT_EQ(result.code, 0u) << result.message;
  EXPECT_EQ(result.siteSkipped, 0);
  // The terrain is flat: its four sides are lines and only its top and bottom stay.
  EXPECT_EQ(result.stats.triangles, 26 * 12 + 4);
  EXPECT_EQ(result.stats.degenerateDropped, 8);
}

TEST_F(ModelExportTest, BuildingScopeDropsWhatLiesOutsideTheEnvelope) {
  // A lamp post far out in the garden lies outside the walls' envelope.
  const API_Guid lamp = OfType(HostElemType::Lamp).at(0);
  HostSim::SimElement* element = Model().Find(lamp);
  ASSERT_NE(element, nullptr);
  element->details.Set("origin", JsonValue::MakeObject()
                                     .Set("x", JsonValue::MakeNumber(200.0))
                                     .Set("y", JsonValue::MakeNumber(200.0)));
  const ModelExportResult scoped = ModelExport::Run(Options(true, false));
  ASSERT_EQ(scoped.code, 0u) << scoped.message;
  EXPECT_EQ(scoped.outsideSkipped, 1);
  EXPECT_EQ(scoped.outsideTriangles, 12);
  ASSERT_NE(scoped.builder, nullptr);
  EXPECT_EQ(scoped.builder->trianglesWritten, 25u * 12u);
  EXPECT_TRUE(scoped.glb.empty());

  const ModelExportResult all = ModelExport::Run(Options(false, false));
  EXPECT_EQ(all.outsideSkipped, 0);
  EXPECT_EQ(all.builder->trianglesWritten, 26u * 12u);
}

TEST_F(ModelExportTest, WithoutAnchorsNothingIsScoped) {
  Model().Find(OfType(HostElemType::Lamp).at(0))->details.Set(
      "origin", JsonValue::MakeObject().Set("x", JsonValue::MakeNumber(200.0)).Set("y", JsonValue::MakeNumber(200.0)));
  // Only slabs, objects and the like: no element can make an envelope.
  HostSim::Model3DState().adjust = [](ModelerAPI::Model& model) {
    for (ModelerAPI::Element& e : model.elements) {
      if (IsAnchorType(e.type)) e.type = 2;
    }
  };
  const ModelExportResult result = ModelExport::Run(Options(true));
  ASSERT_EQ(result.code, 0u) << result.message;
  EXPECT_EQ(result.outsideSkipped, 0);
  EXPECT_EQ(result.stats.triangles, 26 * 12);
}

TEST_F(ModelExportTest, HiddenElementsAreNotExported) {
  // An element on a hidden layer is neither listed nor generated.
  Model().Find(OfType(HostElemType::Object).at(0))->layer = 5;  // "Archive" is hidden
  const ModelExportResult one = ModelExport::Run(Options(false));
  ASSERT_EQ(one.code, 0u) << one.message;
  EXPECT_EQ(one.listedElements, 27u);
  EXPECT_EQ(one.stats.triangles, 25 * 12);

  // With every layer hidden there is nothing to export.
  for (HostSim::SimAttribute& attribute : Model().attributes) {
    if (attribute.type == "Layer") attribute.hidden = true;
  }
  const std::int32_t generateCalls = HostSim::Model3DState().generateCalls;
  const ModelExportResult none = ModelExport::Run(Options(false));
  EXPECT_EQ(none.code, 0u);
  EXPECT_TRUE(none.nothingToExport);
  EXPECT_EQ(none.message, "nothing is visible in 3D");
  EXPECT_EQ(none.listedElements, 0u);
  EXPECT_EQ(HostSim::Model3DState().generateCalls, generateCalls);
  EXPECT_TRUE(HostSim::Model3DState().sights.empty());
}

TEST_F(ModelExportTest, StopAnswersEndTheWalk) {
  struct Case {
    const char* name;
    ModelExportStop answer;
    std::uint64_t byteBudget;  // stop once the estimate passes it (0: by call count)
    int afterCalls;            // stop at this call (by call count)
  } cases[] = {
      {"deadline in pass 1", ModelExportStop::PastDeadline, 0, 5},
      {"deadline in pass 2", ModelExportStop::PastDeadline, 0, 150},
      {"byte budget", ModelExportStop::OverBudget, 8000, 0},
      {"cancel at once", ModelExportStop::Cancelled, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int calls = 0, callsAfterStop = 0;
    bool stopped = false;
    std::int32_t lastDone = 0, lastTotal = 0;
    ModelExportOptions options = Options(true, true);
    options.stop = [&](std::uint64_t estimated, std::uint64_t) {
      if (stopped) ++callsAfterStop;
      ++calls;
      const bool stop = c.byteBudget > 0 ? estimated > c.byteBudget : calls >= c.afterCalls;
      stopped = stopped || stop;
      return stop ? c.answer : ModelExportStop::Go;
    };
    options.progress = [&](std::int32_t done, std::int32_t total) {
      lastDone = done;
      lastTotal = total;
    };
    const ModelExportResult result = ModelExport::Run(options);
    EXPECT_EQ(result.code, 0u);
    EXPECT_FALSE(result.nothingToExport);
    EXPECT_EQ(result.message, "the walk was stopped");
    EXPECT_EQ(result.stopReason, static_cast<std::uint32_t>(c.answer));
    EXPECT_TRUE(result.glb.empty());
    EXPECT_EQ(result.builder, nullptr);
    EXPECT_EQ(callsAfterStop, 0);  // the answer is sticky: the callback is not asked again
    EXPECT_EQ(lastTotal, 56);
    EXPECT_LT(lastDone, lastTotal);
    EXPECT_TRUE(HostSim::Model3DState().sights.empty());
  }
}

TEST_F(ModelExportTest, HostFailuresNameTheStepAndCode) {
  struct Case {
    const char* call;
    const char* message;
  } cases[] = {
      {"create3DSight", "could not create a 3D sight (err -2130313215)"},
      {"select3DSight", "could not select the 3D sight (err -2130313215)"},
      {"getElementList", "could not list the 3D-visible elements (err -2130313215)"},
      {"generate3DModel", "could not generate the 3D model (err -2130313215)"},
      {"read3DModel", "could not read the generated 3D model (err -2130313215)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    host.Faults().Fail(c.call, HostErr::GeneralError);
    const ModelExportResult result = ModelExport::Run(Options(false));
    EXPECT_EQ(result.code, 0x81060001u);
    EXPECT_FALSE(result.nothingToExport);
    EXPECT_EQ(result.message, c.message);
    EXPECT_TRUE(result.glb.empty());
    EXPECT_TRUE(HostSim::Model3DState().sights.empty());
    EXPECT_EQ(HostSim::Model3DState().selected, 0);
    host.Faults().Clear();
  }
}

TEST_F(ModelExportTest, EmptyModelsAndBrokenPolygons) {
  HostSim::Model3DState().adjust = [](ModelerAPI::Model& model) { model.elements.clear(); };
  const ModelExportResult empty = ModelExport::Run(Options(false));
  EXPECT_TRUE(empty.nothingToExport);
  EXPECT_EQ(empty.message, "the generated 3D model is empty");

  // Only flat boxes: every triangle is degenerate.
  HostSim::Model3DState().adjust = [](ModelerAPI::Model& model) {
    for (ModelerAPI::Element& e : model.elements) {
      for (ModelerAPI::MeshBody& body : e.meshBodies) {
        for (ModelerAPI::Vertex& v : body.vertices) v = ModelerAPI::Vertex{1.0, 2.0, 3.0};
      }
    }
  };
  const ModelExportResult flat = ModelExport::Run(Options(false));
  EXPECT_TRUE(flat.nothingToExport);
  EXPECT_EQ(flat.message, "no triangles were produced");

  // One polygon names a vertex the body lacks, one body cannot be read: the rest stays.
  HostSim::Model3DState().adjust = [](ModelerAPI::Model& model) {
    model.elements.at(0).meshBodies.at(0).polygons.at(2).convexPolygons.at(0).vertexIndices.at(2) = 99;
    model.elements.at(1).meshBodies.at(0).polygons.at(0).convexPolygons.at(0).normals.clear();
  };
  const ModelExportResult broken = ModelExport::Run(Options(false));
  ASSERT_EQ(broken.code, 0u) << broken.message;
  EXPECT_EQ(broken.polygonExceptions, 2);
  // The first triangle of the quad with the bad third corner was read before the throw.
  EXPECT_EQ(broken.stats.triangles, 26 * 12 - 4);
}

TEST_F(ModelExportTest, CutOutTexturesOfObjectsAreVegetation) {
  // The table (an object) gets a leaf texture: 40 % fully transparent, the rest opaque.
  GiveObjectsALeafTexture(40);
  ModelExportOptions options = Options(false);
  const std::int32_t objects = ListedOfType(HostElemType::Object);
  ASSERT_GT(objects, 0);
  const ModelExportResult dropped = ModelExport::Run(options);
  ASSERT_EQ(dropped.code, 0u) << dropped.message;
  EXPECT_EQ(dropped.vegetationPolygonsSkipped, objects);
  EXPECT_EQ(dropped.stats.triangles, 26 * 12 - objects * 2);
  EXPECT_EQ(dropped.stats.images, 0);  // the only material using it received no triangle

  options.excludeVegetation = false;
  const ModelExportResult kept = ModelExport::Run(options);
  ASSERT_EQ(kept.code, 0u) << kept.message;
  EXPECT_EQ(kept.vegetationPolygonsSkipped, 0);
  EXPECT_EQ(kept.stats.triangles, 26 * 12);
  EXPECT_EQ(kept.stats.images, 1);
  Testing::GlbFile file;
  ASSERT_EQ(Testing::CheckGlb(kept.glb, file), "");
  int masked = 0;
  for (const JsonValue& material : file.json.Find("materials")->Items()) {
    if (const JsonValue* mode = material.Find("alphaMode"); mode && mode->Text() == "MASK") ++masked;
  }
  EXPECT_EQ(masked, 1);
}

TEST(ModelExportNames, FileNamesFromProjectNames) {
  struct Case {
    const char* in;
    const char* out;
  } strip[] = {{"Tower.PLN", "Tower"}, {".pln", ".pln"}, {"a.tpl", "a"}, {"a.pln.mod", "a.pln"}, {"plan", "plan"}};
  for (const Case& c : strip) EXPECT_EQ(StripProjectExtension(c.in), c.out) << c.in;
  struct Safe {
    std::string in;
    std::string out;
  } safe[] = {
      {"3D / All", "3D _ All"},
      {" ..a:b*c?\"d<e>f|g\\h\t\x01.. ", "a_b_c__d_e_f_g_h"},
      {std::string(100, 'x'), std::string(80, 'x')},
      {std::string(79, 'x') + "\xC3\xA9", std::string(79, 'x')},  // never half a character
  };
  for (const Safe& c : safe) EXPECT_EQ(SafeFileName(c.in), c.out) << c.in;
}

TEST(ModelExportGeometry, OverlapWithTheEnvelope) {
  Box2 envelope;
  envelope.Extend(0, 0);
  envelope.Extend(10, 10);
  auto box = [](double x0, double y0, double x1, double y1) {
    Box2 b;
    b.Extend(x0, y0);
    b.Extend(x1, y1);
    return b;
  };
  EXPECT_DOUBLE_EQ(Box2::OverlapRatio(box(5, 0, 15, 10), envelope), 0.5);
  EXPECT_LT(Box2::OverlapRatio(box(5.1, 0, 15.1, 10), envelope), 0.5);
  EXPECT_EQ(Box2::OverlapRatio(box(10, 2, 10, 4), envelope), 1.0);  // a line on the border
  EXPECT_EQ(Box2::OverlapRatio(box(11, 2, 11, 4), envelope), 0.0);
  EXPECT_EQ(Box2::OverlapRatio(Box2{}, envelope), 0.0);
}

TEST(ExportMaterials, DownscaleByWholeFactors) {
  struct Case {
    std::int32_t w, h, factor, outW, outH;
  } cases[] = {{2048, 512, 2, 1024, 256}, {1025, 1025, 2, 512, 512}, {3000, 1000, 3, 1000, 333}, {2, 1, 4, 1, 1}};
  for (const Case& c : cases) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(c.w) * c.h * 4, 200);
    std::vector<std::uint8_t> out;
    std::int32_t w = 0, h = 0;
    DownscaleRgbaBox(pixels, c.w, c.h, c.factor, out, w, h);
    EXPECT_EQ(w, c.outW);
    EXPECT_EQ(h, c.outH);
    EXPECT_EQ(out.size(), static_cast<std::size_t>(w) * h * 4);
  }
  // Averages round down per channel.
  const std::vector<std::uint8_t> two = {10, 0, 255, 1, 11, 3, 254, 2};
  std::vector<std::uint8_t> out;
  std::int32_t w = 0, h = 0;
  DownscaleRgbaBox(two, 2, 1, 2, out, w, h);
  EXPECT_EQ(out, (std::vector<std::uint8_t>{10, 1, 254, 1}));
}

}  // namespace
}  // namespace Korvane

namespace Korvane {
namespace {

// Without a named project the file is named after the 3D window, else generically.
TEST(ModelExportVersionInfo, FileNameFallsBackToTheWindowThenAFixedName) {
  HostSim::SimHost host;  // no project open
  Platform::SetCurrentHostTable(host.Table());
  struct Case {
    std::int32_t kind;
    const char* title;
    const char* viewName;
    const char* fileName;
  } cases[] = {
      {4, "3D / All", "3D / All", "3D _ All.glb"},
      {4, "", "", "archicad-model.glb"},
      {1, "Floor Plan", "", "archicad-model.glb"},
  };
  for (const Case& c : cases) {
    HostSim::ViewState().database = API_DatabaseInfo{c.kind, GS::UniString(c.title)};
    ModelExportResult result;
    ModelExport::FillVersionInfo(result);
    EXPECT_EQ(result.projectName, "");
    EXPECT_EQ(result.viewName, c.viewName);
    EXPECT_EQ(result.fileName, c.fileName);
  }
  HostSim::ResetViewState();
  Platform::SetCurrentHostTable(nullptr);
}

// The walk's summary lines write their sizes, spans and shares with a point, as in the C locale.
TEST_F(ModelExportTest, LogLinesKeepTheirPointsInAnyLocale) {
  const std::optional<std::string> oldAppData =
      Platform::OS::GetEnv("APPDATA") ? std::optional<std::string>(Platform::OS::GetEnv("APPDATA")) : std::nullopt;
  Platform::OS::SetEnv("APPDATA", (folder / "roaming").c_str());
  Logger::Instance().Close();
  ASSERT_TRUE(Logger::Instance().EnsureOpen());
  GiveObjectsALeafTexture(25);
  ModelExportOptions options = Options(true);
  options.excludeVegetation = false;
  const bool entered = Testing::EnterDecimalCommaLocale();
  const ModelExportResult result = ModelExport::Run(options);
  Testing::LeaveDecimalCommaLocale();
  Logger::Instance().Close();
  if (oldAppData) {
    Platform::OS::SetEnv("APPDATA", oldAppData->c_str());
  } else {
    Platform::OS::UnsetEnv("APPDATA");
  }
  if (!entered) GTEST_SKIP() << "no locale with a decimal comma can be made here";
  ASSERT_EQ(result.code, 0u) << result.message;

  std::ifstream log(folder / "roaming" / "KorvaneAI" / "Archicad" / "logs" / "korvane.log");
  std::size_t numbered = 0;
  for (std::string line; std::getline(log, line);) {
    if (line.find("] ModelExport: ") == std::string::npos) continue;
    const bool summary = line.find(" bbox ") != std::string::npos || line.find("building envelope") != std::string::npos ||
                         line.find("texture 'Leaves'") != std::string::npos || line.find(" tris (") != std::string::npos;
    if (summary) ++numbered;
    EXPECT_FALSE(std::regex_search(line, std::regex("[0-9],[0-9]"))) << line;
  }
  EXPECT_GE(numbered, 4u);
}

}  // namespace
}  // namespace Korvane
