#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace kessarin {

// Follows one picture's own structure as its bytes stream past, from the first byte of its
// signature, to find where the picture ends: the JPEG end-of-image marker, the PNG IEND chunk,
// the GIF trailer, the file size in a bitmap's header, the size in a placeable metafile's
// header. Bytes that break the structure leave the end unknown.
class PictureEndFinder {
public:
    enum class State {
        Walking, // the end lies further on
        Ended, // the picture ends where Feed said
        Lost, // the bytes do not follow the format: the end is unknown
    };

    virtual ~PictureEndFinder() = default;

    // Hands over the picture's next bytes; answers how many of them belong to the picture:
    // all of them, unless its end lies among them.
    std::size_t Feed(const std::uint8_t* bytes, std::size_t count);
    State state() const { return m_state; }

protected:
    static constexpr std::size_t kLongestField = 32;

    // What the walk wants next: `Need` gathers that many bytes for OnField; `Skip` passes bytes
    // over first. `SkipTo` passes over bytes until one equal to value, which OnField then gets.
    void Need(std::size_t count) { m_need = count; }
    void Skip(std::uint64_t count) { m_skip = count; }
    void SkipTo(std::uint8_t value)
    {
        m_seeking = true;
        m_soughtValue = value;
        m_need = 1;
    }
    // The picture ends after the bytes taken so far (and after any skip asked for with it).
    void End() { m_endAfterSkip = true; }
    void Lose() { m_state = State::Lost; }
    virtual void OnField(const std::uint8_t* field) = 0;

private:
    State m_state = State::Walking;
    std::uint64_t m_skip = 0;
    std::size_t m_need = 0;
    std::size_t m_have = 0;
    bool m_seeking = false;
    std::uint8_t m_soughtValue = 0;
    bool m_endAfterSkip = false;
    std::uint8_t m_field[kLongestField] = {};
};

// The walk for the picture type of a signature row ("JPG", "BMP", "GIF", "PNG", "WMF").
std::unique_ptr<PictureEndFinder> MakePictureEndFinder(int row);

} // namespace kessarin
