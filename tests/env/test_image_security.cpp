// Image security in process: securing pictures of every format into secured files and
// restoring them, the header and first block a secured file gets, the password dialog's
// keys, the questions before a file is replaced, the refusals, and a full disk in the
// middle of either direction.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/secured_format.h"
#include "env/files/file_services.h"
#include "env/info/header_probes.h"
#include "env/screen/keyboard.h"
#include "env/security/image_security.h"
#include "info_machine.h"
#include "pc/dos/drive_mounts.h"

namespace kav {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

constexpr uint16_t kEsc = 0x011B;
constexpr uint16_t kPause = 0; // no key: the dialog's verdict takes 30 ticks

// Bytes that repeat nowhere near a block's length, so a block put in a wrong place shows.
Bytes noise(size_t count, uint32_t seed) {
    Bytes bytes(count);
    for (auto& byte : bytes) {
        seed = seed * 1103515245u + 12345u;
        byte = uint8_t(seed >> 16);
    }
    return bytes;
}

// An uncompressed 8-bit grey TIFF of width x height in Intel order (or Motorola order),
// filled up to `size`.
Bytes tiffPicture(uint16_t width, uint16_t height, size_t size, bool motorola = false) {
    Bytes b = {'I', 'I', 42, 0, 8, 0, 0, 0};
    if (motorola)
        b = {'M', 'M', 0, 42, 0, 0, 0, 8};
    auto put16 = [&](size_t at, uint32_t v) {
        if (!motorola)
            return test::put16(b, at, uint16_t(v));
        b[at] = uint8_t(v >> 8), b[at + 1] = uint8_t(v);
    };
    auto put32 = [&](size_t at, uint32_t v) {
        if (!motorola)
            return test::put32(b, at, v);
        put16(at, v >> 16), put16(at + 2, v & 0xFFFF);
    };
    const uint16_t tags[][3] = {{256, 3, width}, {257, 3, height}, {258, 3, 8},
                                {259, 3, 1},     {262, 3, 1},      {273, 4, 122},
                                {277, 3, 1},     {278, 3, height}, {279, 4, 0}};
    b.resize(122);
    put16(8, 9);
    for (int i = 0; i < 9; ++i) {
        size_t at = 10 + 12 * size_t(i);
        put16(at, tags[i][0]);
        put16(at + 2, tags[i][1]);
        put32(at + 4, 1);
        const uint32_t value = tags[i][0] == 279 ? uint32_t(width) * height : tags[i][2];
        if (tags[i][1] == 3)
            put16(at + 8, value), put16(at + 10, 0); // a SHORT is the field's first 2 bytes
        else
            put32(at + 8, value);
    }
    put32(118, 0);
    Bytes rest = noise(size - b.size(), 7);
    b.insert(b.end(), rest.begin(), rest.end());
    return b;
}

Bytes gifPicture(size_t size) {
    Bytes b = {'G', 'I', 'F', '8', '9', 'a', 40, 0, 30, 0,  0x80, 0,  0, 0,   0,
               0,   255, 255, 255, ',', 0,   0,  0, 0,  40, 0,    30, 0, 0x40};
    Bytes rest = noise(size - b.size(), 11);
    b.insert(b.end(), rest.begin(), rest.end());
    return b;
}

// A JPEG start: the start of image and the first segment's marker (E0 JFIF, E1 Exif).
Bytes jpegPicture(size_t size, uint8_t firstMarker = 0xE0) {
    Bytes b = noise(size, 13);
    b[0] = 0xFF, b[1] = 0xD8, b[2] = 0xFF, b[3] = firstMarker;
    return b;
}

// A PCX header: 8 bits in one plane carries the palette at the end, 1 bit in 4 planes not.
Bytes pcxPicture(size_t size, bool withPalette) {
    Bytes b = noise(size, withPalette ? 17 : 19);
    b[0] = 0x0A, b[1] = 5, b[2] = 1;
    b[3] = withPalette ? 8 : 1;
    b[65] = withPalette ? 1 : 4;
    return b;
}

std::vector<uint16_t> typed(const std::string& text) {
    std::vector<uint16_t> keys;
    for (char c : text)
        keys.push_back(test::charKey(c));
    return keys;
}

std::vector<uint16_t> operator+(std::vector<uint16_t> a, const std::vector<uint16_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::vector<uint16_t> kAccept = {keys::Enter, keys::Enter}; // field to OK, OK

struct ImageSecurity : test::InfoMachine {
    std::vector<std::vector<uint8_t>> shots; // the screen as each key was about to come
    int fillDiskAtKey = -1;                  // the drive is full from this key on

    Bytes read(const std::string& name) {
        std::ifstream file(root / name, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(file), {});
    }
    bool readOnly(const std::string& name) {
        return (fs::status(root / name).permissions() & fs::perms::owner_write) == fs::perms::none;
    }
    void makeReadOnly(const std::string& name) {
        fs::permissions(root / name, fs::perms::owner_write, fs::perm_options::remove);
    }
    std::vector<std::string> hostNames() {
        std::vector<std::string> list;
        for (const auto& entry : fs::directory_iterator(root))
            list.push_back(entry.path().filename().string());
        std::sort(list.begin(), list.end());
        return list;
    }

    // Feeds `keys` one by one, each `gap` ticks after the one before (kPause: none), keeping
    // the screen as it was just before each. From key fillDiskAtKey on the drive's quota
    // leaves only a few hundred bytes.
    void play(std::vector<uint16_t> keys, int gap = 12) {
        if (keys.empty())
            return;
        test::atTick(gap, [this, keys, gap] {
            if (int(shots.size()) == fillDiskAtKey)
                pc::dos::setQuota(2, usedBytes() + 500);
            shots.push_back(test::screen());
            if (keys.front() != kPause)
                test::pushKey(keys.front());
            play(std::vector<uint16_t>(keys.begin() + 1, keys.end()), gap);
        });
    }
    uint64_t usedBytes() {
        uint64_t used = 0;
        for (const auto& entry : fs::recursive_directory_iterator(root))
            if (entry.is_regular_file())
                used += entry.file_size();
        return used;
    }

    // Image Security on `name` with `keys` answering it.
    void secure(const std::string& name, std::vector<uint16_t> keys) {
        ASSERT_TRUE(select(name)) << name;
        shots.clear();
        play(std::move(keys));
        runImageSecurity();
        test::clearTickActions();
    }
};

// The plain stream of a secured file: its blocks deciphered with the key of its header.
Bytes decipherAll(const Bytes& file) {
    Bytes stream(file.begin() + secured::securedHeaderSize, file.end());
    for (size_t start = 0; start < stream.size(); start += secured::securedBlockSize) {
        size_t n = std::min<size_t>(secured::securedBlockSize, stream.size() - start);
        secured::decipherBlock(stream.data() + start, uint16_t(n), start == 0,
                               n < secured::securedBlockSize, file.data() + 7);
    }
    return stream;
}

TEST_F(ImageSecurity, ATiffIsSecuredWithItsHeaderInfoRecordAndPasswordField) {
    Bytes source = tiffPicture(64, 64, 9000);
    put("photo.tif", source);
    secure("photo.tif", typed("secret") + kAccept);

    Bytes file = read("photo.sec");
    ASSERT_EQ(file.size(), 27 + 10 + source.size());
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 7), (Bytes{0x56, 0x5A, 0x54, 0x49, 0x46, 0, 1}));
    ASSERT_TRUE(select("photo.tif"));
    secured::TiffInfoRecord expected = tiffInfoRecord(collectHeaderFacts(probeTiff));
    EXPECT_EQ(expected.width, 64);
    EXPECT_EQ(expected.height, 64);
    EXPECT_EQ(expected.tiffByteOrder, 1);
    EXPECT_EQ(std::memcmp(file.data() + 13, &expected, sizeof expected), 0);

    Bytes first(file.begin() + 27, file.begin() + 27 + 4096);
    secured::decipherBlock(first.data(), 4096, true, false, file.data() + 7);
    EXPECT_EQ(Bytes(first.begin(), first.begin() + 10),
              (Bytes{0x73, 0x65, 0x63, 0x72, 0x65, 0x74, 0x20, 0x20, 0x20, 0x20}));
    EXPECT_EQ(Bytes(first.begin() + 10, first.end()), Bytes(source.begin(), source.begin() + 4086));
    Bytes stream = {'s', 'e', 'c', 'r', 'e', 't', ' ', ' ', ' ', ' '};
    stream.insert(stream.end(), source.begin(), source.end());
    EXPECT_EQ(decipherAll(file), stream);
    EXPECT_EQ(read("photo.tif"), source);
    // The list was scanned again and shows the new file.
    EXPECT_TRUE(select("photo.sec"));
}

// A TIFF in Motorola order is secured as an Intel one is, its info record saying Motorola.
TEST_F(ImageSecurity, AMotorolaTiffIsSecuredWithItsInfoRecord) {
    Bytes source = tiffPicture(48, 40, 6000, true);
    put("motor.tif", source);
    secure("motor.tif", typed("secret") + kAccept);

    Bytes file = read("motor.sec");
    ASSERT_EQ(file.size(), 27 + 10 + source.size());
    ASSERT_TRUE(select("motor.tif"));
    secured::TiffInfoRecord expected = tiffInfoRecord(collectHeaderFacts(probeTiff));
    EXPECT_EQ(expected.width, 48);
    EXPECT_EQ(expected.height, 40);
    EXPECT_EQ(expected.tiffByteOrder, 2);
    EXPECT_EQ(std::memcmp(file.data() + 13, &expected, sizeof expected), 0);
    Bytes stream = {'s', 'e', 'c', 'r', 'e', 't', ' ', ' ', ' ', ' '};
    stream.insert(stream.end(), source.begin(), source.end());
    EXPECT_EQ(decipherAll(file), stream);
}

TEST_F(ImageSecurity, EveryFormatComesBackAsItWasAcrossBlockBoundaries) {
    struct Case {
        const char* name;
        Bytes source;
        size_t prefix; // the password field and a PCX's palette copy
    };
    const Case cases[] = {
        {"a.tif", tiffPicture(32, 32, 9000), 10},
        {"b.gif", gifPicture(4097), 10}, // 4107: a full block and an 11-byte short block
        {"c.gif", gifPicture(8182), 10}, // 8192: two full blocks, no short block
        {"d.jpg", jpegPicture(6000), 10},
        {"e.jif", jpegPicture(12000), 10},
        {"x.jpg", jpegPicture(7000, 0xE1), 10}, // a camera's Exif file
        {"f.pcx", pcxPicture(7000, true), 778},
        {"g.pcx", pcxPicture(7414, true), 778},
        {"h.pcx", pcxPicture(5000, false), 10},
        {"i.pcc", pcxPicture(6000, true), 778},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string base = std::string(c.name).substr(0, 1);
        put(c.name, c.source);
        secure(c.name, typed("pass12") + kAccept);
        Bytes file = read(base + ".sec");
        ASSERT_EQ(file.size(), 27 + c.prefix + c.source.size());
        EXPECT_EQ(file[5], c.prefix == 778 ? 1 : 0); // the palette flag
        Bytes stream = {'p', 'a', 's', 's', '1', '2', ' ', ' ', ' ', ' '};
        if (c.prefix == 778)
            stream.insert(stream.end(), c.source.end() - 768, c.source.end());
        stream.insert(stream.end(), c.source.begin(), c.source.end());
        EXPECT_EQ(decipherAll(file), stream);

        fs::remove(root / c.name);
        secure(base + ".sec", typed("pass12") + kAccept);
        EXPECT_EQ(read(c.name), c.source);
        EXPECT_EQ(read(base + ".sec"), file);
    }
}

TEST_F(ImageSecurity, AWrongPasswordIsInvalidAsOftenAsTriedAndTheFieldShowsOnlyStars) {
    Bytes source = tiffPicture(16, 16, 5000);
    put("photo.tif", source);
    secure("photo.tif", typed("secret") + kAccept);
    fs::remove(root / "photo.tif");

    // Two wrong passwords, then Cancel: nothing is written.
    secure("photo.sec", typed("wrong") + kAccept + std::vector<uint16_t>{kPause, kPause} +
                            typed("Secret") + kAccept +
                            std::vector<uint16_t>{kPause, kPause, kEsc});
    EXPECT_TRUE(test::textAt(shots[5], "*****", 273, 203, colour::White));
    EXPECT_TRUE(test::textAt(shots[7], "Invalid!", 369, 203, colour::Red));
    EXPECT_TRUE(test::textAt(shots[17], "Invalid!", 369, 203, colour::Red));
    EXPECT_TRUE(test::textAt(shots[19], "Decrypt Image", 264, 157, colour::Red));
    EXPECT_EQ(hostNames(), std::vector<std::string>{"photo.sec"});

    // A wrong one, then the right one.
    secure("photo.sec", typed("secrets") + kAccept + std::vector<uint16_t>{kPause, kPause} +
                            typed("secret") + kAccept);
    EXPECT_TRUE(test::textAt(shots[9], "Invalid!", 369, 203, colour::Red));
    EXPECT_EQ(read("photo.tif"), source);
}

TEST_F(ImageSecurity, ThePasswordFieldShowsItsSunkenFrameAroundTheField) {
    put("photo.tif", tiffPicture(16, 16, 5000));
    secure("photo.tif", typed("a") + std::vector<uint16_t>{kEsc});
    ASSERT_EQ(shots.size(), 2u);
    const std::vector<uint8_t>& dialog = shots[1]; // the dialog with one character typed
    auto at = [&](int x, int y) { return int(dialog[size_t(y) * 640 + size_t(x)]); };
    for (int x = 270; x < 360; ++x) {
        EXPECT_EQ(at(x, 198), colour::Black) << "top, x " << x;
        EXPECT_EQ(at(x, 218), colour::White) << "bottom, x " << x;
    }
    EXPECT_EQ(at(360, 218), colour::White);
    for (int y = 198; y < 218; ++y) {
        EXPECT_EQ(at(270, y), colour::Black) << "left, y " << y;
        EXPECT_EQ(at(360, y), colour::White) << "right, y " << y;
    }
    EXPECT_EQ(at(350, 212), colour::Blue); // the field inside the frame
    EXPECT_EQ(at(269, 197), colour::Red);  // the focus frame outside it
}

TEST_F(ImageSecurity, TheDialogsKeysMoveBetweenFieldOkAndCancel) {
    put("photo.tif", tiffPicture(16, 16, 5000));
    // Down leaves the field for OK, Right goes to Cancel, Up back to the field, where a
    // further character is typed; Left from Cancel is OK and Enter accepts.
    secure("photo.tif",
           typed("ab") + std::vector<uint16_t>{keys::Down, keys::Right, keys::Up} + typed("c") +
               std::vector<uint16_t>{keys::Enter, keys::Right, keys::Left, keys::Enter});
    Bytes stream = decipherAll(read("photo.sec"));
    EXPECT_EQ(std::string(stream.begin(), stream.begin() + 10), "abc       ");
    // Esc in the field and C on the buttons cancel: no file is written.
    fs::remove(root / "photo.sec");
    secure("photo.tif", typed("ab") + std::vector<uint16_t>{kEsc});
    secure("photo.tif", typed("ab") + std::vector<uint16_t>{keys::Enter, 'c'});
    EXPECT_FALSE(fs::exists(root / "photo.sec"));
    // O on the buttons accepts.
    secure("photo.tif", typed("xy") + std::vector<uint16_t>{keys::Down, 'o'});
    stream = decipherAll(read("photo.sec"));
    EXPECT_EQ(std::string(stream.begin(), stream.begin() + 10), "xy        ");
}

TEST_F(ImageSecurity, ASecuredFileOfAnotherKindOrAnExistingPictureIsReplacedOnlyAfterYes) {
    put("photo.gif", gifPicture(5000));
    put("photo.jpg", jpegPicture(6000));
    secure("photo.gif", typed("one") + kAccept);
    Bytes fromGif = read("photo.sec");
    secure("photo.jpg", typed("two") + kAccept + std::vector<uint16_t>{'n'});
    EXPECT_TRUE(test::textAt(shots.back(), "File already exists and is not", 25 * 8, 205, 4));
    EXPECT_EQ(read("photo.sec"), fromGif);
    secure("photo.jpg", typed("two") + kAccept + std::vector<uint16_t>{'y'});
    Bytes fromJpeg = read("photo.sec");
    EXPECT_EQ(std::string(fromJpeg.begin() + 2, fromJpeg.begin() + 5), "JPG");
    // A secured JPEG over a secured JPEG: no question (the 'n' goes nowhere).
    secure("photo.jpg", typed("three") + kAccept + std::vector<uint16_t>{'n'});
    Bytes stream = decipherAll(read("photo.sec"));
    EXPECT_EQ(std::string(stream.begin(), stream.begin() + 5), "three");

    // Restoring over an existing picture asks first; No leaves it.
    put("photo.jpg", Bytes(5000, 'o'));
    secure("photo.sec", typed("three") + kAccept + std::vector<uint16_t>{kPause, kPause, 'n'});
    EXPECT_TRUE(test::textAt(shots.back(), "File already exists,", 29 * 8, 205, 4));
    EXPECT_EQ(read("photo.jpg"), Bytes(5000, 'o'));
    secure("photo.sec", typed("three") + kAccept + std::vector<uint16_t>{kPause, kPause, 'y'});
    EXPECT_EQ(read("photo.jpg"), jpegPicture(6000));
}

TEST_F(ImageSecurity, AReadOnlyTargetIsOverwrittenOnlyAfterYesAndIsReadOnlyAgain) {
    put("photo.tif", tiffPicture(16, 16, 5000));
    secure("photo.tif", typed("one") + kAccept);
    Bytes old = read("photo.sec");
    makeReadOnly("photo.sec");
    secure("photo.tif", typed("two") + kAccept + std::vector<uint16_t>{'n', keys::Enter});
    EXPECT_TRUE(test::textAt(shots[5], "File Error! File is marked as", 25 * 8, 205, 4));
    EXPECT_TRUE(test::textAt(shots[6], "File Error!, Cannot create", 26 * 8, 210, 4));
    EXPECT_EQ(read("photo.sec"), old);
    EXPECT_TRUE(readOnly("photo.sec"));
    secure("photo.tif", typed("two") + kAccept + std::vector<uint16_t>{'y'});
    Bytes stream = decipherAll(read("photo.sec"));
    EXPECT_EQ(std::string(stream.begin(), stream.begin() + 3), "two");
    EXPECT_TRUE(readOnly("photo.sec"));
    EXPECT_EQ(block::attributesChanged, 0);

    // Restoring over a read-only picture: both questions, then read-only again.
    makeReadOnly("photo.tif");
    Bytes source = read("photo.tif");
    secure("photo.sec", typed("two") + kAccept + std::vector<uint16_t>{kPause, kPause, 'y', 'y'});
    EXPECT_EQ(read("photo.tif"), source);
    EXPECT_TRUE(readOnly("photo.tif"));
    EXPECT_EQ(hostNames(), (std::vector<std::string>{"photo.sec", "photo.tif"}));
}

TEST_F(ImageSecurity, RefusedFilesAndDrivesShowTheirMessageAndWriteNothing) {
    // "MM" with the version in Intel order is no TIFF header.
    Bytes motorola = tiffPicture(16, 16, 5000);
    motorola[0] = motorola[1] = 'M';
    struct Case {
        const char* name;
        Bytes bytes;
        std::vector<uint16_t> keys;
        const char* text;
        int column;
    };
    Bytes cutSecured = {'V', 'Z', 'T', 'I', 'F'};
    cutSecured.resize(4100, 1);
    Bytes oddSecured = {'V', 'Z', 'T', 'X', 'T'};
    oddSecured.resize(5000, 1);
    const Case cases[] = {
        {"small.tif",
         tiffPicture(16, 16, 4096),
         {keys::Enter},
         "File Error!, File too small it",
         25},
        {"motor.tif", motorola, typed("pw") + kAccept + std::vector<uint16_t>{keys::Enter},
         "File Error! Cannot secure file", 25},
        {"fake.gif", Bytes(5000, 'g'), typed("pw") + kAccept + std::vector<uint16_t>{keys::Enter},
         "File Error! Cannot secure file", 25},
        {"fake.jpg", jpegPicture(5000, 0x00),
         typed("pw") + kAccept + std::vector<uint16_t>{keys::Enter},
         "File Error! Cannot secure file", 25},
        {"plain.sec", Bytes(5000, 's'), {keys::Enter}, "File Error!, Not a valid", 28},
        {"odd.sec", oddSecured, {keys::Enter}, "File Error!, Not a valid", 28},
        {"cut.sec", cutSecured, {keys::Enter}, "File Error!, Not a valid", 28},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        put(c.name, c.bytes);
        std::vector<std::string> before = hostNames();
        // The key is drawn first (60 retraces), then the checks run.
        secure(c.name, std::vector<uint16_t>{kPause, kPause} + c.keys);
        ASSERT_FALSE(shots.empty());
        EXPECT_TRUE(test::textAt(shots.back(), c.text, c.column * 8, 210, 4));
        EXPECT_EQ(hostNames(), before);
    }

    // A write-protected floppy and a full drive.
    fs::create_directories(root / "floppy");
    std::ofstream(root / "floppy" / "pic.tif", std::ios::binary)
        .write(reinterpret_cast<const char*>(motorola.data()), 5000);
    std::string error;
    ASSERT_TRUE(pc::dos::mountFloppy(0, (root / "floppy").string(), error)) << error;
    pc::dos::setWriteProtected(0, true);
    uint8_t lastDrive = 0;
    pc::dos::setCurrentDrive(0, lastDrive);
    secure("pic.tif", {kPause, kPause, keys::Enter});
    EXPECT_TRUE(test::textAt(shots.back(), "Disk Error! Disk is Write-protected", 22 * 8, 210, 4));
    EXPECT_FALSE(fs::exists(root / "floppy" / "pic.sec"));
    pc::dos::setCurrentDrive(2, lastDrive);

    put("full.tif", tiffPicture(16, 16, 6000));
    pc::dos::setQuota(2, usedBytes() + 6000); // room for the picture's size, not the secured file's
    std::vector<std::string> before = hostNames();
    secure("full.tif", {kPause, kPause, keys::Enter});
    EXPECT_TRUE(test::textAt(shots.back(), "Disk Error! Not enough space", 26 * 8, 210, 4));
    EXPECT_EQ(hostNames(), before);
}

TEST_F(ImageSecurity, AFullDiskInTheMiddleLeavesNoPartialFileAndTheOldTargetAsItWas) {
    Bytes source = tiffPicture(32, 32, 20000);
    put("photo.tif", source);
    secure("photo.tif", typed("one") + kAccept);
    Bytes old = read("photo.sec");
    // Encrypt over the old secured file: the disk fills as OK is pressed.
    fillDiskAtKey = 4;
    secure("photo.tif", typed("two") + kAccept + std::vector<uint16_t>{keys::Enter});
    EXPECT_TRUE(test::textAt(shots.back(), "File Error!, Cannot Write to file", 23 * 8, 210, 4));
    EXPECT_EQ(read("photo.sec"), old);
    EXPECT_EQ(hostNames(), (std::vector<std::string>{"photo.sec", "photo.tif"}));

    // Decrypt over the picture: the disk fills as the overwrite question is answered.
    pc::dos::setQuota(2, 1u << 30);
    put("photo.tif", Bytes(9000, 'o'));
    fillDiskAtKey = 6;
    secure("photo.sec",
           typed("one") + kAccept + std::vector<uint16_t>{kPause, kPause, 'y', keys::Enter});
    EXPECT_TRUE(test::textAt(shots.back(), "File Error!, Cannot Write to file", 23 * 8, 210, 4));
    EXPECT_EQ(read("photo.tif"), Bytes(9000, 'o'));
    EXPECT_EQ(hostNames(), (std::vector<std::string>{"photo.sec", "photo.tif"}));
}

TEST_F(ImageSecurity, AClickFocusesAnElementAndADoubleClickActivatesIt) {
    put("photo.tif", tiffPicture(16, 16, 5000));
    auto pressAt = [](int tick, uint16_t x, uint16_t y) {
        test::atTick(tick, [x, y] {
            block::mouseX = x;
            block::mouseY = y;
            block::mouseButtons = 1;
        });
        test::atTick(tick + 1, [] { block::mouseButtons = 0; });
    };
    // (The actions are all taken by the time each run ends; clearing them would also unhook
    // the mouse module's tick counter, which double clicks need.)
    // Typed, a click on Cancel focuses it, a double click on OK focuses OK and accepts.
    std::vector<uint8_t> cancelFocused;
    test::atTick(30, [] { test::pushKey(test::charKey('a')); });
    test::atTick(42, [] { test::pushKey(test::charKey('b')); });
    pressAt(60, 360, 248);
    test::atTick(70, [&cancelFocused] { cancelFocused = test::screen(); });
    pressAt(80, 270, 248);
    pressAt(82, 270, 248);
    ASSERT_TRUE(select("photo.tif"));
    runImageSecurity();
    EXPECT_EQ(cancelFocused[239 * 640 + 340], colour::Red);  // Cancel's frame
    EXPECT_EQ(cancelFocused[197 * 640 + 300], colour::Grey); // the field's, gone
    Bytes stream = decipherAll(read("photo.sec"));
    EXPECT_EQ(std::string(stream.begin(), stream.begin() + 10), "ab        ");

    // A double click on Cancel (the first click of it focuses it) cancels.
    fs::remove(root / "photo.sec");
    test::atTick(30, [] { test::pushKey(test::charKey('a')); });
    pressAt(50, 360, 248);
    pressAt(52, 360, 248);
    ASSERT_TRUE(select("photo.tif"));
    runImageSecurity();
    EXPECT_FALSE(fs::exists(root / "photo.sec"));
}

TEST_F(ImageSecurity, WithoutMemoryForTheWorkBlocksTheMessageShowsAndTheEnvironmentGoesOn) {
    put("photo.tif", tiffPicture(16, 16, 5000));
    uint16_t segment = 0, largest = 0;
    pc::dos::allocateMemory(0xFFFF, segment, largest);
    ASSERT_EQ(pc::dos::allocateMemory(largest, segment, largest), pc::dos::Ok);
    secure("photo.tif", typed("pw") + kAccept + std::vector<uint16_t>{keys::Enter});
    EXPECT_TRUE(test::textAt(shots.back(), "Memory Error!, Insufficient", 25 * 8, 210, 4));
    EXPECT_EQ(hostNames(), std::vector<std::string>{"photo.tif"});
    EXPECT_EQ(currentFileHandle, 0);

    ASSERT_EQ(pc::dos::freeMemory(segment), pc::dos::Ok);
    secure("photo.tif", typed("pw") + kAccept);
    EXPECT_TRUE(fs::exists(root / "photo.sec"));
    // The work blocks were given back: the same memory can be taken again.
    uint16_t again = 0;
    EXPECT_EQ(pc::dos::allocateMemory(largest, again, largest), pc::dos::Ok);
}

TEST_F(ImageSecurity, DrivesDirectoriesAndEpsFilesDoNothing) {
    folder("sub");
    put("art.eps", Bytes(6000, 'e'));
    std::vector<std::string> before = hostNames();
    ASSERT_TRUE(select("art.eps"));
    std::vector<uint16_t> indices = {block::listSelectedIndex};
    for (uint16_t index = 1; index <= browserList.lastDirIndex; ++index)
        indices.push_back(index); // the drives, ".." and sub
    for (uint16_t index : indices) {
        block::listSelectedIndex = index;
        shots.clear();
        // Keys that would end any box or dialog; none of them is waited for.
        play({kEsc, keys::Enter, kEsc});
        runImageSecurity();
        test::clearTickActions();
        EXPECT_TRUE(shots.empty()) << index;
    }
    EXPECT_EQ(hostNames(), before);
}

} // namespace
} // namespace kav
