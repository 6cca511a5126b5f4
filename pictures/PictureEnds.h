#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace kessarin {

// Follows one picture's own structure as its bytes stream past, from the first byte of its
// signature, to find where the picture ends: the JPEG end-of-image marker, the PNG IEND chunk,
// the GIF trailer, the file size in a bitmap's header, the size in a placeable metafile's
// header. Bytes that break the structure leave the end unknown. Where a header says how large
// the picture can plausibly be (a JPEG frame's size), the walk tells that too.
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
    // The most bytes, from the first of the signature, that the picture's header makes
    // plausible; 0 while no header has said.
    std::uint64_t PlausibleSize() const { return m_plausible; }
    // The walk is passing over the bytes of a part whose length the structure gives and which
    // cannot hold the picture's end (a JPEG segment, at most 64 KiB): a signature among them,
    // such as a thumbnail's, belongs to the picture.
    virtual bool Encloses() const { return false; }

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
    // Bytes still to be passed over before the next field.
    std::uint64_t Skipping() const { return m_skip; }
    // In OnField: how many of the picture's bytes come up to the field's end.
    std::uint64_t FieldEnd() const { return m_fieldEnd; }
    void SetPlausibleSize(std::uint64_t bytes) { m_plausible = bytes; }
    virtual void OnField(const std::uint8_t* field) = 0;

private:
    std::size_t Walk(const std::uint8_t* bytes, std::size_t count);

    State m_state = State::Walking;
    std::uint64_t m_skip = 0;
    std::size_t m_need = 0;
    std::size_t m_have = 0;
    bool m_seeking = false;
    std::uint8_t m_soughtValue = 0;
    bool m_endAfterSkip = false;
    std::uint8_t m_field[kLongestField] = {};
    std::uint64_t m_fed = 0; // bytes of earlier Feed calls
    std::uint64_t m_fieldEnd = 0;
    std::uint64_t m_plausible = 0;
};

// The walk for the picture type of a signature row ("JPG", "BMP", "GIF", "PNG", "WMF").
std::unique_ptr<PictureEndFinder> MakePictureEndFinder(int row);

} // namespace kessarin
