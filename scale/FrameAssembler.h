#pragma once

#include <QByteArray>
#include <QList>

class QIODevice;
struct TParametrizacaoPeriferico;

// Where a scale frame begins and ends in the byte stream.
//   StartCharacter > 0: bytes before it are noise and dropped.
//   StartCharacter > 0 and Length > 0: a frame is exactly Length bytes from the start character.
//   otherwise: a frame ends with EndCharacter (line feed when 0), which belongs to it;
//   line ends in front of a frame are dropped.
struct FrameFormat
{
    int StartCharacter = 0;
    int EndCharacter = 0;
    int Length = 0;
};

FrameFormat ScaleFrameFormat(const TParametrizacaoPeriferico &parametro);

// Cuts complete frames out of the bytes a port or socket delivers, however the sender's
// writes were split or joined: a piece of a frame is never handed on as a frame.
class FrameAssembler
{
public:
    explicit FrameAssembler(FrameFormat formato = {});

    // Every frame completed by these bytes, oldest first.
    QList<QByteArray> Add(const QByteArray &bytes);
    // Only the newest frame completed by these bytes (empty when none is); the older ones
    // are consumed without being copied.
    QByteArray AddNewest(const QByteArray &bytes);
    void Clear() { m_pending.clear(); }
    const QByteArray &Pending() const { return m_pending; }

    // Unframed bytes kept at most: a stream without frame ends cannot grow memory.
    static constexpr qsizetype MaxPendingBytes = 1024;

private:
    template <typename PorQuadro, typename AntesDeDescartar = void (*)()>
    void Consume(
        const QByteArray &bytes, PorQuadro porQuadro, AntesDeDescartar antesDeDescartar = [] {});
    // The next frame from position `lido` on: it starts at `inicioQuadro` and ends where
    // `lido` is left.
    bool NextFrame(qsizetype &lido, qsizetype &inicioQuadro);

    FrameFormat m_format;
    QByteArray m_pending;
};

// Reads what a device (serial port, socket, buffer) has received and keeps only the newest
// complete frame: a scale sends faster than anyone reads, and an older frame of a burst is
// already out of date.
class DeviceReader
{
public:
    explicit DeviceReader(FrameFormat formato = {}) : m_assembler(formato) { }

    // The newest frame completed by the bytes now available, of which one call takes at most
    // MaxReadBytes (a flooding device cannot hold its reader for long); empty when none is.
    // The device's read buffer is best limited to MaxReadBytes too, so each call takes all.
    QByteArray ReadNewestFrame(QIODevice &dispositivo);
    static constexpr qint64 MaxReadBytes = 64 * 1024;
    void Clear() { m_assembler.Clear(); }

private:
    FrameAssembler m_assembler;
};
