// The examples' pictures, drawn by gmsh's renderer: a PNG of the size asked
// for, showing the model (neither blank nor one colour). Runs on the user's
// display or inside xvfb-run; skipped only when neither can be had.

#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {


// The size every example draws at (EXAMPLE_PICTURE_WIDTH and _HEIGHT).
constexpr unsigned width = 800, height = 600;

struct example {
  const char* name;
  const char* program;
};

std::ostream& operator<<(std::ostream& os, const example& e) { return os << e.name; }

struct rgb_image {
  unsigned width = 0, height = 0;
  std::vector<uint8_t> pixels; // 3 bytes a pixel, row by row
  uint32_t at(size_t i) const
  {
    return uint32_t(pixels[3 * i]) << 16 | uint32_t(pixels[3 * i + 1]) << 8 | pixels[3 * i + 2];
  }
};

// Decodes a PNG file into 8-bit RGB; false when it is not a readable PNG.
bool read_png(const std::string& path, rgb_image& image)
{
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if(!png_image_begin_read_from_file(&png, path.c_str())) return false;
  png.format = PNG_FORMAT_RGB;
  image.width = png.width;
  image.height = png.height;
  image.pixels.resize(PNG_IMAGE_SIZE(png));
  if(!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr)) {
    png_image_free(&png);
    return false;
  }
  return true;
}

bool has_command(const char* name)
{
  return std::system((std::string("command -v ") + name + " > /dev/null 2>&1").c_str()) == 0;
}

std::string read_file(const fs::path& path)
{
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class Picture : public ::testing::TestWithParam<example> {
protected:
  void SetUp() override
  {
    const char* display = std::getenv("DISPLAY");
    if(has_command("xvfb-run")) {
      // A screen of its own, larger than the window, whatever the user's is.
      launcher_ = "xvfb-run -a -s '-screen 0 1280x1024x24' ";
    } else if(!display || !*display) {
      GTEST_SKIP() << "no X display and no xvfb-run (Debian package xvfb): the picture cannot be drawn";
    }
    char dir[] = "/tmp/picture_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override
  {
    if(!dir_.empty()) fs::remove_all(dir_);
  }

  std::string launcher_;
  fs::path dir_;
};

TEST_P(Picture, ShowsTheModelAtTheChosenSize)
{
  const fs::path png = dir_ / "picture.png", output = dir_ / "output.txt";
  const std::string command = launcher_ + "'" + GetParam().program + "' '" + (dir_ / "files").string() +
                              "' --png '" + png.string() + "' > '" + output.string() + "' 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command << "\n" << read_file(output);
  ASSERT_EQ(read_file(output).find("no picture"), std::string::npos) << read_file(output);

  rgb_image image;
  ASSERT_TRUE(read_png(png.string(), image)) << "not a readable PNG: " << png;
  EXPECT_EQ(image.width, width);
  EXPECT_EQ(image.height, height);

  // The corner shows the background; the model covers a fair part of the
  // rest, in more than a couple of colours (faces, edges, shading).
  const size_t n = size_t(image.width) * image.height;
  const uint32_t background = image.at(0);
  size_t model = 0;
  std::set<uint32_t> colours;
  for(size_t i = 0; i < n; ++i) {
    if(image.at(i) != background) ++model;
    if(colours.size() < 1000) colours.insert(image.at(i));
  }
  const double cover = double(model) / double(n);
  EXPECT_GE(colours.size(), 10u) << "hardly more than one colour";
  EXPECT_GT(cover, 0.15) << "the model covers too little of the picture";
  EXPECT_LT(cover, 0.95) << "the picture is nearly all one colour";
}

const example examples[] = {
  {"Bracket", BRACKET},
  {"TwoMaterials", TWO_MATERIALS},
};
INSTANTIATE_TEST_SUITE_P(Examples, Picture, ::testing::ValuesIn(examples),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
