// The picture set in the program directory's imgs/: every listed file is there, is what its
// extension says, loads with gdk-pixbuf as the program loads it, and regenerates identically.
#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>
#include <glib/gstdio.h>

#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "qw_test.h"

namespace
{

// One entry of files.txt: the file name, its kind, and whether any later word on its line is
// animated.
struct Listed {
    std::string name;
    std::string kind; // "face", "picture" or "icon"
    bool animated = false;
};

// Returns the text after the last dot. With no dot, rfind gives npos and npos + 1 wraps to 0, so
// the whole name comes back.
std::string extension(const std::string &name)
{
    return name.substr(name.rfind('.') + 1);
}

// Lines that are empty or start with # are skipped. The first two words are name and kind, and any
// later word equal to animated sets the flag wherever it sits after the kind.
std::vector<Listed> listed_files()
{
    std::vector<Listed> out;
    std::istringstream in(read_file(QW_SOURCE_DIR "/tools/images/files.txt"));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream words(line);
        Listed f;
        words >> f.name >> f.kind;
        std::string word;
        while (words >> word)
            f.animated = f.animated || word == "animated";
        out.push_back(f);
    }
    return out;
}

// Images are checked in the build directory's imgs/, the copy the program loads.
std::string program_image(const std::string &name)
{
    return std::string(QW_BUILD_DIR) + "/imgs/" + name;
}

// A directory that cannot be opened yields no names rather than an error.
std::vector<std::string> directory_names(const std::string &dir)
{
    std::vector<std::string> out;
    GDir *d = g_dir_open(dir.c_str(), 0, nullptr);
    if (!d)
        return out;
    while (const char *n = g_dir_read_name(d))
        out.push_back(n);
    g_dir_close(d);
    return out;
}

// Little-endian read with no bounds check, so callers check lengths first; bytes 01 00 read as 1.
uint16_t le16(const std::string &b, size_t at)
{
    return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) |
                                 (static_cast<unsigned char>(b[at + 1]) << 8));
}

// Combines two 16-bit halves; bytes 28 00 00 00 read as 40.
uint32_t le32(const std::string &b, size_t at)
{
    return le16(b, at) | (static_cast<uint32_t>(le16(b, at + 2)) << 16);
}

// The sizes in an ICO directory; fails the test when the directory or an entry is malformed.
std::set<int> ico_sizes(const std::string &name, const std::string &bytes)
{
    // ICO layout: a 6-byte header (reserved 0, type 1, entry count) followed by 16-byte entries.
    // Failures are EXPECTs, so the test goes on with the other files.
    std::set<int> sizes;
    EXPECT_GE(bytes.size(), 6u) << name;
    if (bytes.size() < 6)
        return sizes;
    EXPECT_EQ(le16(bytes, 0), 0) << name;
    EXPECT_EQ(le16(bytes, 2), 1) << name << ": not an icon resource";
    const size_t count = le16(bytes, 4);
    EXPECT_GE(bytes.size(), 6 + 16 * count) << name;
    // Stops at the last entry that fits, so a short directory fails the check above and is read
    // only as far as it goes.
    for (size_t i = 0; i < count && 6 + 16 * (i + 1) <= bytes.size(); ++i) {
        const size_t e = 6 + 16 * i;
        // A size byte of 0 stands for 256, the largest size the one-byte field can describe.
        const int w =
            static_cast<unsigned char>(bytes[e]) ? static_cast<unsigned char>(bytes[e]) : 256;
        const int h = static_cast<unsigned char>(bytes[e + 1])
                          ? static_cast<unsigned char>(bytes[e + 1])
                          : 256;
        EXPECT_EQ(w, h) << name << " entry " << i;
        // Bytes 8 to 11 of an entry hold the image's length and 12 to 15 its offset in the file.
        // The sum is widened to 64 bits so it cannot wrap past the size check.
        const uint32_t length = le32(bytes, e + 8), offset = le32(bytes, e + 12);
        EXPECT_LE(uint64_t(offset) + length, bytes.size()) << name << " entry " << i;
        // Only entries with room for 12 header bytes are inspected. Each of them must then begin
        // with a 40-byte bitmap header rather than any other image data.
        if (uint64_t(offset) + 12 <= bytes.size() && length >= 12) {
            // A bitmap entry: its header repeats the size, with the height doubled for the mask.
            EXPECT_EQ(le32(bytes, offset), 40u) << name << " entry " << i;
            // For example, a 32x32 entry must have header width 32 and height 64.
            EXPECT_EQ(le32(bytes, offset + 4), uint32_t(w)) << name << " entry " << i;
            EXPECT_EQ(le32(bytes, offset + 8), uint32_t(2 * h)) << name << " entry " << i;
        }
        // The set keeps a size once even when two entries share it.
        sizes.insert(w);
    }
    return sizes;
}

// Alpha of the pixel at (x, y); 255 for pictures without alpha.
int alpha_at(GdkPixbuf *pb, int x, int y)
{
    // Reads alpha as the fourth channel of the pixel, the position gdk-pixbuf uses for RGBA data.
    if (!gdk_pixbuf_get_has_alpha(pb))
        return 255;
    const guchar *row = gdk_pixbuf_get_pixels(pb) + y * gdk_pixbuf_get_rowstride(pb);
    return row[x * gdk_pixbuf_get_n_channels(pb) + 3];
}

// Copies only w * n bytes per row, leaving out the rowstride padding, so two frames with equal
// pixels give equal strings.
std::string pixel_bytes(GdkPixbuf *pb)
{
    std::string out;
    const int w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb);
    const int n = gdk_pixbuf_get_n_channels(pb), stride = gdk_pixbuf_get_rowstride(pb);
    const guchar *px = gdk_pixbuf_get_pixels(pb);
    for (int y = 0; y < h; ++y)
        out.append(reinterpret_cast<const char *>(px + y * stride), size_t(w) * n);
    return out;
}

// The distinct frames an animation shows over one pass of its timeline.
size_t distinct_frames(GdkPixbufAnimation *anim)
{
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GTimeVal t = {1000, 0};
    GdkPixbufAnimationIter *it = gdk_pixbuf_animation_get_iter(anim, &t);
    std::set<std::string> seen;
    // At most 64 steps. A negative delay means the current frame stays for good, which ends the
    // pass.
    for (int step = 0; step < 64; ++step) {
        seen.insert(pixel_bytes(gdk_pixbuf_animation_iter_get_pixbuf(it)));
        const int delay = gdk_pixbuf_animation_iter_get_delay_time(it);
        if (delay < 0)
            break;
        // The delay is in milliseconds and g_time_val_add takes microseconds; for example, 100 ms
        // advances t by 100000.
        g_time_val_add(&t, glong(delay) * 1000);
        gdk_pixbuf_animation_iter_advance(it, &t);
    }
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_object_unref(it);
    return seen.size();
}

class Images : public ::testing::Test
{
  protected:
    // Each test reads files.txt afresh through the fixture.
    std::vector<Listed> files = listed_files();
};

TEST_F(Images, ListNamesEveryFileOnceAndNothingElseIsShipped)
{
    // Exact count, so adding or removing a picture means updating this number as well.
    ASSERT_EQ(files.size(), 111u);
    std::set<std::string> names;
    size_t animated = 0;
    for (const Listed &f : files) {
        EXPECT_TRUE(names.insert(f.name).second) << f.name << " listed twice";
        const std::string ext = extension(f.name);
        EXPECT_TRUE(ext == "gif" || ext == "png" || ext == "ico") << f.name;
        EXPECT_TRUE(f.kind == "face" || f.kind == "picture" || f.kind == "icon") << f.name;
        // Only GIF entries may be marked animated.
        EXPECT_TRUE(!f.animated || ext == "gif") << f.name << ": only GIFs animate";
        // The bool adds 0 or 1.
        animated += f.animated;
    }
    EXPECT_GE(animated, 12u);
    // The source folder only: the build's copy may keep files that were since removed.
    for (const std::string &n : directory_names(QW_SOURCE_DIR "/assets/imgs"))
        EXPECT_TRUE(names.count(n)) << "assets/imgs/" << n << " is not in files.txt";
}

TEST_F(Images, EveryFileLoadsInTheFormatOfItsExtension)
{
    // Each extension with gdk-pixbuf's format name and its leading bytes. The ICO signature is
    // built with an explicit length because it begins with NUL bytes, where a plain literal would
    // stop.
    static const struct {
        const char *ext;
        const char *format; // gdk-pixbuf's name for it
        std::string magic;
    } formats[] = {
        {"gif", "gif", "GIF89a"},
        {"png", "png", "\x89PNG\r\n\x1a\n"},
        {"ico", "ico", std::string("\0\0\1\0", 4)},
    };
    for (const Listed &f : files) {
        SCOPED_TRACE(f.name);
        const std::string path = program_image(f.name);
        // ASSERT ends this test at the first missing file.
        ASSERT_TRUE(g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR)) << path << " is missing";
        const std::string bytes = read_file(path);
        for (const auto &fmt : formats) {
            if (extension(f.name) != fmt.ext)
                continue;
            // Compares the first bytes with the signature; a file shorter than the signature
            // compares unequal.
            EXPECT_EQ(bytes.compare(0, fmt.magic.size(), fmt.magic), 0) << "wrong signature";
            // Asks gdk-pixbuf which loader it detects for the file.
            GdkPixbufFormat *info = gdk_pixbuf_get_file_info(path.c_str(), nullptr, nullptr);
            ASSERT_NE(info, nullptr);
            gchar *name = gdk_pixbuf_format_get_name(info);
            EXPECT_STREQ(name, fmt.format);
            g_free(name);
        }
        GError *error = nullptr;
        GdkPixbuf *pb = gdk_pixbuf_new_from_file(path.c_str(), &error);
        ASSERT_NE(pb, nullptr) << (error ? error->message : "");
        EXPECT_GE(gdk_pixbuf_get_width(pb), 16);
        EXPECT_GE(gdk_pixbuf_get_height(pb), 16);
        EXPECT_TRUE(gdk_pixbuf_get_has_alpha(pb)) << "pictures sit on any background";
        g_object_unref(pb);
    }
}

TEST_F(Images, EveryIconHoldsSixteenAndThirtyTwoPixelImages)
{
    size_t icons = 0;
    for (const Listed &f : files) {
        if (extension(f.name) != "ico")
            continue;
        ++icons;
        const std::set<int> sizes = ico_sizes(f.name, read_file(program_image(f.name)));
        EXPECT_TRUE(sizes.count(16)) << f.name << " has no 16x16 image";
        EXPECT_TRUE(sizes.count(32)) << f.name << " has no 32x32 image";
        // gdk-pixbuf shows the largest entry, which must be the 32x32 one.
        GdkPixbuf *pb = gdk_pixbuf_new_from_file(program_image(f.name).c_str(), nullptr);
        ASSERT_NE(pb, nullptr) << f.name;
        EXPECT_EQ(gdk_pixbuf_get_width(pb), 32) << f.name;
        g_object_unref(pb);
    }
    // Exactly 22 ICO files are expected among the 111.
    EXPECT_EQ(icons, 22u);
}

TEST_F(Images, AnimatedFilesAnimateAndStillOnesStayStill)
{
    for (const Listed &f : files) {
        if (extension(f.name) != "gif")
            continue;
        SCOPED_TRACE(f.name);
        GError *error = nullptr;
        GdkPixbufAnimation *anim =
            gdk_pixbuf_animation_new_from_file(program_image(f.name).c_str(), &error);
        ASSERT_NE(anim, nullptr) << (error ? error->message : "");
        // A file marked animated must not load as a static image, and an unmarked GIF must.
        EXPECT_EQ(!gdk_pixbuf_animation_is_static_image(anim), f.animated);
        if (f.animated) {
            // Beyond not being static, at least two frames must differ in their pixels.
            EXPECT_GE(distinct_frames(anim), 2u) << "the frames do not change";
        }
        g_object_unref(anim);
    }
}

TEST_F(Images, FaceSmileysAreNineteenPixelsSquareOnAClearBackground)
{
    size_t faces = 0;
    for (const Listed &f : files) {
        if (f.kind != "face")
            continue;
        ++faces;
        SCOPED_TRACE(f.name);
        EXPECT_EQ(extension(f.name), "gif");
        GdkPixbuf *pb = gdk_pixbuf_new_from_file(program_image(f.name).c_str(), nullptr);
        ASSERT_NE(pb, nullptr);
        EXPECT_EQ(gdk_pixbuf_get_width(pb), 19);
        EXPECT_EQ(gdk_pixbuf_get_height(pb), 19);
        // The pixel checks need the 19x19 size; on any other size only the failed size checks are
        // reported.
        if (gdk_pixbuf_get_width(pb) == 19 && gdk_pixbuf_get_height(pb) == 19) {
            int clear = 0;
            for (int y = 0; y < 19; ++y)
                for (int x = 0; x < 19; ++x)
                    clear += alpha_at(pb, x, y) == 0;
            // A round head leaves about a third of the square clear; hats and hands take some.
            EXPECT_GE(clear, 19 * 19 / 8) << "the background must be transparent";
            // (9, 9) is the centre pixel of the 19x19 square.
            EXPECT_EQ(alpha_at(pb, 9, 9), 255) << "the face itself must be opaque";
        }
        g_object_unref(pb);
    }
    EXPECT_GE(faces, 50u);
}

// A Python 3 with Pillow, or "" when there is none.
std::string python_with_pillow()
{
    // Tries the fixed path first, then python3 on PATH. A candidate counts only if importing
    // PIL.Image exits with status 0.
    for (const char *candidate : {"/usr/bin/python3", "python3"}) {
        gchar *path = g_find_program_in_path(candidate);
        if (!path)
            continue;
        std::string found = path;
        g_free(path);
        const gchar *argv[] = {found.c_str(), "-c", "import PIL.Image", nullptr};
        gint status = 0;
        if (g_spawn_sync(nullptr, const_cast<gchar **>(argv), nullptr,
                         GSpawnFlags(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                         nullptr, nullptr, nullptr, nullptr, &status, nullptr) &&
            g_spawn_check_wait_status(status, nullptr))
            return found;
    }
    // The empty string means none was found, which the caller turns into a skip.
    return "";
}

TEST_F(Images, GeneratorRedrawsTheCommittedFilesByteForByte)
{
    const std::string python = python_with_pillow();
    if (python.empty())
        GTEST_SKIP() << "no python3 with Pillow to run the generator";
    // Output goes to a fresh temporary directory, and the list to a sibling file named after it
    // with .txt appended.
    gchar *tmp = g_dir_make_tmp("qw-images-XXXXXX", nullptr);
    ASSERT_NE(tmp, nullptr);
    const std::string out = tmp;
    g_free(tmp);
    const std::string script = QW_SOURCE_DIR "/tools/images/generate.py";
    const std::string list = out + ".txt";
    const gchar *argv[] = {python.c_str(), script.c_str(), "--out", out.c_str(),
                           "--list",       list.c_str(),   nullptr};
    gchar *err = nullptr;
    gint status = 0;
    // Standard error is captured into err for the failure message; standard output is discarded.
    ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<gchar **>(argv), nullptr,
                             G_SPAWN_STDOUT_TO_DEV_NULL, nullptr, nullptr, nullptr, &err, &status,
                             nullptr));
    EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr)) << err;
    g_free(err);

    // Compares the whole generated list with the committed files.txt.
    EXPECT_TRUE(read_file(list) == read_file(QW_SOURCE_DIR "/tools/images/files.txt"))
        << "files.txt is stale: run the generator and commit";
    g_remove(list.c_str());
    std::set<std::string> names;
    for (const Listed &f : files) {
        names.insert(f.name);
        const std::string fresh = out + "/" + f.name;
        // A listed file the generator did not draw is a failure, and the loop goes on with the
        // rest.
        if (!g_file_test(fresh.c_str(), G_FILE_TEST_EXISTS)) {
            ADD_FAILURE() << f.name << " not drawn";
            continue;
        }
        EXPECT_TRUE(read_file(fresh) == read_file(QW_SOURCE_DIR "/assets/imgs/" + f.name))
            << f.name << " differs from the committed file: run the generator and commit";
    }
    // Any drawn file missing from the list fails. Every drawn file is removed, so g_rmdir can then
    // delete the emptied directory.
    for (const std::string &n : directory_names(out)) {
        EXPECT_TRUE(names.count(n)) << "the generator drew " << n << ", which files.txt lacks";
        g_remove((out + "/" + n).c_str());
    }
    g_rmdir(out.c_str());
}

} // namespace
