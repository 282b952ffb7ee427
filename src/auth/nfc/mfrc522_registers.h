/*
 * Names the MFRC522 registers, commands and flag bits and builds the address byte that opens an
 * SPI access. The constants are bare register numbers, so they must pass through write_address()
 * or read_address() before going on the bus. A bit has its meaning only in the register its group
 * names: 0x04 is CRCIRq in DivIrqReg but CRCErr in ErrorReg.
 */
#pragma once

#include <cstdint>

// Register addresses and bits of the MFRC522 used by this driver (datasheet names).
namespace auth::nfc::reg {

inline constexpr std::uint8_t CommandReg = 0x01;
inline constexpr std::uint8_t ComIrqReg = 0x04;
inline constexpr std::uint8_t DivIrqReg = 0x05;
inline constexpr std::uint8_t ErrorReg = 0x06;
inline constexpr std::uint8_t FIFODataReg = 0x09;
inline constexpr std::uint8_t FIFOLevelReg = 0x0A;
inline constexpr std::uint8_t ControlReg = 0x0C;
inline constexpr std::uint8_t BitFramingReg = 0x0D;
inline constexpr std::uint8_t CollReg = 0x0E;
inline constexpr std::uint8_t ModeReg = 0x11;
inline constexpr std::uint8_t TxControlReg = 0x14;
inline constexpr std::uint8_t TxASKReg = 0x15;
// The high half has the lower address, here and in the TReload pair.
inline constexpr std::uint8_t CRCResultRegH = 0x21;
inline constexpr std::uint8_t CRCResultRegL = 0x22;
inline constexpr std::uint8_t TModeReg = 0x2A;
inline constexpr std::uint8_t TPrescalerReg = 0x2B;
inline constexpr std::uint8_t TReloadRegH = 0x2C;
inline constexpr std::uint8_t TReloadRegL = 0x2D;
inline constexpr std::uint8_t VersionReg = 0x37;

// CommandReg commands and bits.
inline constexpr std::uint8_t CmdIdle = 0x00;
inline constexpr std::uint8_t CmdCalcCRC = 0x03;
inline constexpr std::uint8_t CmdTransceive = 0x0C;
inline constexpr std::uint8_t CmdSoftReset = 0x0F;
inline constexpr std::uint8_t PowerDown = 0x10;

// ComIrqReg / DivIrqReg bits.
inline constexpr std::uint8_t RxIRq = 0x20;
inline constexpr std::uint8_t IdleIRq = 0x10;
inline constexpr std::uint8_t TimerIRq = 0x01;
inline constexpr std::uint8_t CRCIRq = 0x04;

// ErrorReg bits.
inline constexpr std::uint8_t ProtocolErr = 0x01;
inline constexpr std::uint8_t ParityErr = 0x02;
inline constexpr std::uint8_t CRCErr = 0x04;
inline constexpr std::uint8_t CollErr = 0x08;
inline constexpr std::uint8_t BufferOvfl = 0x10;

inline constexpr std::uint8_t FlushBuffer = 0x80;  // FIFOLevelReg
inline constexpr std::uint8_t StartSend = 0x80;    // BitFramingReg

// The SPI address byte: register in bits 6..1, bit 7 set for a read.
constexpr std::uint8_t write_address(std::uint8_t r) {
  // FIFODataReg 0x09 becomes 0x12. Bit 0 stays zero, and the mask also keeps bit 7 clear, which
  // would otherwise turn the write into a read.
  return static_cast<std::uint8_t>((r << 1) & 0x7E);
}
constexpr std::uint8_t read_address(std::uint8_t r) {
  // The same register for a read: 0x09 gives 0x12, and with bit 7 set 0x92.
  return static_cast<std::uint8_t>(((r << 1) & 0x7E) | 0x80);
}

}  // namespace auth::nfc::reg
