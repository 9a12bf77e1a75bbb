/*
 * Tells a virtual machine's container file from raw sectors by comparing fixed signatures with its
 * first and last bytes. The device overload reads both ends and hands them to the span overload,
 * which tries qcow, then the table of head signatures, and VHD last. Nothing here keeps state: a
 * match is a Container whose views point at string literals, so it outlives the buffers it was
 * found in.
 */
#include "platform/disk/container.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace morval::disk {
namespace {

// The length test comes first, so bytes that end before the signature does are a mismatch and
// memcmp never reads past them.
bool StartsWith(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view text) {
  return bytes.size() >= at + text.size() && std::memcmp(bytes.data() + at, text.data(), text.size()) == 0;
}

// Checks no bounds: the caller makes sure that four bytes exist from `at`. The bytes 00 00 00 02
// give 2.
std::uint32_t BigEndian32(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

constexpr std::size_t kVhdFooterBytes = 512;
constexpr std::size_t kVhdDiskTypeAt = 60;
constexpr std::uint32_t kVhdFixed = 2;

// The VHD footer of a file: the last 512 bytes, or the last 511 of an image made before
// the footer had its last byte.
std::optional<std::span<const std::uint8_t>> VhdFooter(std::span<const std::uint8_t> tail) {
  // The full size goes first. In a 512-byte tail a 511-byte footer begins at index 1, which only
  // the second pass looks at.
  for (const std::size_t size : {kVhdFooterBytes, kVhdFooterBytes - 1}) {
    if (tail.size() < size) continue;
    std::span<const std::uint8_t> footer = tail.subspan(tail.size() - size);
    if (StartsWith(footer, 0, "conectix")) return footer;
  }
  return std::nullopt;
}

std::optional<Container> RecogniseVhd(std::span<const std::uint8_t> head, std::span<const std::uint8_t> tail) {
  std::optional<std::span<const std::uint8_t>> footer = VhdFooter(tail);
  // Taken before the fallback to the head, so a footer found only at the start counts as 0 bytes
  // at the end.
  const std::uint64_t footer_bytes = footer ? footer->size() : 0;
  // A dynamic image whose footer at the end was lost still has its copy at the start.
  if (!footer && StartsWith(head, 0, "conectix")) footer = head;
  // The disk type takes bytes 60 to 63, so a head shorter than 64 bytes cannot be judged.
  if (!footer || footer->size() < kVhdDiskTypeAt + 4) return std::nullopt;
  const bool fixed = BigEndian32(*footer, kVhdDiskTypeAt) == kVhdFixed;
  return Container{.format = "vpc",
                   .label = "VHD",
                   .name = fixed ? "a fixed VHD container" : "a VHD container",
                   .fixed_vhd = fixed,
                   .footer_bytes = footer_bytes};
}

constexpr std::size_t kVmdkCompressionAt = 77;

bool CompressedVmdk(std::span<const std::uint8_t> head) {
  // Low byte first: 01 00 gives 1. A head under 79 bytes lacks the field and counts as not
  // compressed.
  return head.size() >= kVmdkCompressionAt + 2 && (head[kVmdkCompressionAt] | head[kVmdkCompressionAt + 1] << 8) != 0;
}

struct HeadSignature {
  std::size_t at;
  std::string_view bytes;
  Container container;
};

constexpr std::array kHeadSignatures{
    HeadSignature{0, "vhdxfile", {.format = "vhdx", .label = "VHDX", .name = "a VHDX container"}},
    HeadSignature{64, "\x7f\x10\xda\xbe", {.format = "vdi", .label = "VDI", .name = "a VDI container"}},
    HeadSignature{0, "KDMV", {.format = "vmdk", .label = "VMDK", .name = "a VMDK container"}},
    HeadSignature{0, "COWD", {.format = "vmdk", .label = "VMDK", .name = "a VMDK container"}},
    HeadSignature{0, "# Disk DescriptorFile", {.format = "vmdk", .label = "VMDK", .name = "a VMDK descriptor"}},
};

}  // namespace

std::optional<Container> RecogniseContainer(std::span<const std::uint8_t> head, std::span<const std::uint8_t> tail) {
  // Eight bytes cover the signature and the version after it; any version but 1 is named qcow2.
  if (StartsWith(head, 0, "QFI\xfb") && head.size() >= 8) {
    if (BigEndian32(head, 4) == 1) return Container{.format = "qcow", .label = "qcow", .name = "a qcow container"};
    return Container{.format = "qcow2", .label = "qcow2", .name = "a qcow2 container"};
  }
  for (const HeadSignature& s : kHeadSignatures) {
    if (!StartsWith(head, s.at, s.bytes)) continue;
    Container found = s.container;
    if (s.bytes == "KDMV" && CompressedVmdk(head))
      found.read_only_because = "its grains are compressed (a stream-optimised VMDK), and QEMU cannot rewrite them";
    return found;
  }
  return RecogniseVhd(head, tail);
}

std::optional<Container> RecogniseContainer(BlockDevice& device) {
  const std::uint64_t size = device.Size();
  // A small device shortens both reads, so `size - probe` cannot wrap: 300 bytes are read twice
  // from 0, while 700 give a head from 0 and a tail from 188.
  const auto probe = static_cast<std::size_t>(std::min<std::uint64_t>(size, kContainerProbeBytes));
  std::vector<std::uint8_t> head(probe), tail(probe);
  if (!device.Read(0, head).ok() || !device.Read(size - probe, tail).ok()) return std::nullopt;
  std::optional<Container> found = RecogniseContainer(head, tail);
  // A file of 512 bytes that is all footer leaves no disk before it.
  if (found && found->fixed_vhd && size <= found->footer_bytes) return std::nullopt;
  return found;
}

std::string InsideContainer(std::string_view container_name) {
  return " (the disk in " + std::string(container_name) + "; qemu-img check tells whether the container is damaged)";
}

}  // namespace morval::disk
