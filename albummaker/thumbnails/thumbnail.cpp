#include "thumbnail.h"

#include <algorithm>
#include <csetjmp>
#include <climits>
#include <cstring>
#include <new>
#include <optional>

#include "picture/jpeg_errors.h"
#include <jerror.h>

#include "albums/album_files.h"
#include "albums/album_text.h"
#include "renditions/rendition_decoders.h"
#include "album_decoders.h"
#include "exif_orientation.h"
#include "fit_scale.h"
#include "jpeg_dc_image.h"
#include "picture/dib.h"
#include "picture/picture.h"
#include "psd_reader.h"
#include "win/late_bound.h"
#include "win/scoped_handles.h"
#include "pellmar/saver_libraries.h"

namespace albummaker {
namespace {

// Averages source rows, fed top to bottom, into the fitted size (a box
// filter: every source pixel counts once).
class BoxReducer {
 public:
  BoxReducer(uint32_t width, uint32_t height, uint32_t maxSide, ThumbnailPixels& out)
      : sourceWidth_(width), sourceHeight_(height), out_(out) {
    FitThumbnail(width, height, maxSide, out.width, out.height);
    out.bgr.assign(size_t{out.width} * out.height * 3, 0);
    sums_.assign(size_t{out.width} * 3, 0);
    column_.resize(width);
    columnCount_.assign(out.width, 0);
    for (uint32_t x = 0; x < width; ++x) {
      column_[x] = static_cast<uint32_t>(uint64_t{x} * out.width / width);
      ++columnCount_[column_[x]];
    }
  }

  // One source row of BGR pixels.
  void AddRow(const uint8_t* bgr) {
    const uint32_t target = static_cast<uint32_t>(uint64_t{row_} * out_.height / sourceHeight_);
    if (target != targetRow_) Flush();
    targetRow_ = target;
    for (uint32_t x = 0; x < sourceWidth_; ++x, bgr += 3) {
      uint64_t* sum = &sums_[size_t{column_[x]} * 3];
      sum[0] += bgr[0], sum[1] += bgr[1], sum[2] += bgr[2];
    }
    ++rowsInSum_;
    if (++row_ == sourceHeight_) Flush();
  }

 private:
  void Flush() {
    if (rowsInSum_ == 0) return;
    uint8_t* dst = out_.bgr.data() + size_t{targetRow_} * out_.width * 3;
    for (uint32_t x = 0; x < out_.width; ++x) {
      const uint64_t count = uint64_t{columnCount_[x]} * rowsInSum_;
      for (int c = 0; c < 3; ++c) dst[x * 3 + c] = static_cast<uint8_t>((sums_[x * 3 + c] + count / 2) / count);
    }
    std::fill(sums_.begin(), sums_.end(), 0);
    rowsInSum_ = 0;
  }

  uint32_t sourceWidth_, sourceHeight_;
  ThumbnailPixels& out_;
  std::vector<uint64_t> sums_;
  std::vector<uint32_t> column_, columnCount_;
  uint32_t row_ = 0, targetRow_ = 0, rowsInSum_ = 0;
};

bool ReducePicture(const picture::Picture& picture, uint32_t maxSide, ThumbnailPixels& out) {
  if (picture.empty()) return false;
  BoxReducer reducer(picture.width, picture.height, maxSide, out);
  for (uint32_t y = 0; y < picture.height; ++y) reducer.AddRow(picture.row(y));
  return true;
}

// A packed bitmap from the image-loader library, checked against its block
// as the saver's display checks it.
bool ReduceDib(HGLOBAL dib, uint32_t maxSide, ThumbnailPixels& out) {
  const SIZE_T blockSize = GlobalSize(dib);
  picture::GlobalLockGuard lock(dib);
  album_display::DibView view;
  if (!album_display::ReadDibView(lock.data(), blockSize, view)) return false;
  std::vector<uint8_t> scratch(size_t(view.width) * 3);
  BoxReducer reducer(static_cast<uint32_t>(view.width), static_cast<uint32_t>(view.height), maxSide, out);
  for (int y = 0; y < view.height; ++y) reducer.AddRow(album_display::DibRow(view, y, scratch.data()));
  return true;
}

// How much of a JPEG file is read at a time.
constexpr size_t JpegReadBytes = 128 * 1024;

// The largest of the library's reductions (1/1 to 1/8) that still leaves at
// least maxSide pixels on the long side, so the box filter only ever shrinks.
unsigned ScaleDenominator(uint32_t width, uint32_t height, uint32_t maxSide) {
  const uint32_t longSide = std::max(width, height);
  for (unsigned denominator : {8u, 4u, 2u})
    if (longSide / denominator >= maxSide) return denominator;
  return 1;
}

// A stored thumbnail stands in for the photo only when it has the photo's
// shape (within a pixel of rounding; cameras that pad a wide photo's
// thumbnail with bars fail this) and at least the pixels the list shows.
bool StoredThumbnailFits(uint32_t width, uint32_t height, uint32_t photoWidth, uint32_t photoHeight,
                         uint32_t maxSide) {
  if (width == 0 || height == 0 || photoWidth == 0 || photoHeight == 0) return false;
  const uint64_t across = uint64_t{width} * photoHeight, down = uint64_t{height} * photoWidth;
  if ((across > down ? across - down : down - across) > std::max(photoWidth, photoHeight)) return false;
  uint32_t shownWidth, shownHeight;
  FitThumbnail(photoWidth, photoHeight, maxSide, shownWidth, shownHeight);
  return width >= shownWidth && height >= shownHeight;
}

// True once every component has its DC coefficients from a finished scan.
bool HasAllDc(const jpeg_decompress_struct& decompressor) {
  for (int c = 0; c < decompressor.num_components; ++c)
    if (decompressor.coef_bits[c][0] < 0) return false;
  return true;
}

// One JPEG stream in memory to decode into a thumbnail: the photo itself, or
// the thumbnail its camera stored in the EXIF block, or only the photo's
// size. Everything with a destructor lives here, outside the frame that
// calls setjmp; the decompressor is destroyed in one place, by the caller.
struct JpegJob {
  const uint8_t* data = nullptr;
  size_t size = 0;
  // When set, the stream goes on past data/size in this file, read into
  // `buffer` (which data/size may point into).
  HANDLE file = INVALID_HANDLE_VALUE;
  std::vector<uint8_t>* buffer = nullptr;
  uint32_t maxSide = 0;
  bool sizeOnly = false;  // stop after the header, with width and height set
  // For a stored thumbnail: the photo it stands for (0 for the photo itself).
  // It must fit (StoredThumbnailFits) and decode without a single warning.
  uint32_t photoWidth = 0, photoHeight = 0;
  uint32_t width = 0, height = 0;
  ThumbnailPixels* out = nullptr;
  // At 1/8, a file the DC scanner takes is read by it instead of the library
  // (after the library has read the headers). When the scanner gives up,
  // dcScanFailed is set and nothing is made: the caller runs a new job
  // without the scanner.
  bool dcScan = false;
  bool dcScanReady = false, dcScanFailed = false;
  JpegDcScanHeader dcHeader;

  jpeg_decompress_struct decompressor{};
  picture::JpegErrors errors{};
  bool created = false;
  std::vector<uint8_t> row;
  std::optional<BoxReducer> reducer;
  jpeg_source_mgr source{};
  bool dataGiven = false;
};

// The file's next bytes into the job's buffer; 0 at its end or on an error.
DWORD ReadMore(JpegJob& job) {
  DWORD got = 0;
  if (job.file == INVALID_HANDLE_VALUE ||
      !ReadFile(job.file, job.buffer->data(), static_cast<DWORD>(job.buffer->size()), &got, nullptr))
    return 0;
  return got;
}

// The stream of a job with a file: its data first, then the file's next
// bytes a buffer at a time; past the end a warning and an end marker, as
// the library's own sources do.
boolean FillFromFile(j_decompress_ptr decompressor) {
  JpegJob& job = *static_cast<JpegJob*>(decompressor->client_data);
  static const JOCTET EndOfImage[] = {0xFF, JPEG_EOI};
  if (!job.dataGiven && job.size > 0) {
    job.dataGiven = true;
    job.source.next_input_byte = job.data;
    job.source.bytes_in_buffer = job.size;
    return TRUE;
  }
  job.dataGiven = true;
  const DWORD got = ReadMore(job);
  if (got == 0) {
    WARNMS(decompressor, JWRN_JPEG_EOF);
    job.source.next_input_byte = EndOfImage;
    job.source.bytes_in_buffer = sizeof EndOfImage;
    return TRUE;
  }
  job.source.next_input_byte = job.buffer->data();
  job.source.bytes_in_buffer = got;
  return TRUE;
}

void SkipInFile(j_decompress_ptr decompressor, long count) {
  jpeg_source_mgr& source = *decompressor->src;
  while (count > static_cast<long>(source.bytes_in_buffer)) {
    count -= static_cast<long>(source.bytes_in_buffer);
    FillFromFile(decompressor);
  }
  if (count > 0) {
    source.next_input_byte += count;
    source.bytes_in_buffer -= static_cast<size_t>(count);
  }
}

void NoSourceWork(j_decompress_ptr) {}

// libjpeg's errors come back through longjmp into this frame, which holds
// no object of its own.
bool DecodeJpegFrame(JpegJob& job) {
  jpeg_decompress_struct& decompressor = job.decompressor;
  picture::UseJpegErrors(decompressor, job.errors);
  if (setjmp(job.errors.recovery)) return false;
  jpeg_create_decompress(&decompressor);
  job.created = true;
  // The library's own buffers (a progressive file keeps every coefficient)
  // stay within the picture limit.
  decompressor.mem->max_memory_to_use = static_cast<long>(std::min<uint64_t>(picture::MaxPictureBytes, LONG_MAX));
  picture::GuardJpegScans(decompressor, job.errors, picture::MaxJpegScans);
  if (job.file != INVALID_HANDLE_VALUE) {
    decompressor.client_data = &job;
    job.source.init_source = NoSourceWork;
    job.source.fill_input_buffer = FillFromFile;
    job.source.skip_input_data = SkipInFile;
    job.source.resync_to_restart = jpeg_resync_to_restart;
    job.source.term_source = NoSourceWork;
    decompressor.src = &job.source;
  } else {
    jpeg_mem_src(&decompressor, job.data, static_cast<unsigned long>(job.size));
  }
  jpeg_read_header(&decompressor, TRUE);
  job.width = decompressor.image_width, job.height = decompressor.image_height;
  if (job.sizeOnly) return true;
  if (job.photoWidth &&
      !StoredThumbnailFits(job.width, job.height, job.photoWidth, job.photoHeight, job.maxSide))
    return false;
  decompressor.scale_num = 1;
  decompressor.scale_denom = ScaleDenominator(job.width, job.height, job.maxSide);
  decompressor.dct_method = JDCT_ISLOW;
  decompressor.do_fancy_upsampling = FALSE;  // the box filter averages far more than this smooths
  const bool cmyk = decompressor.jpeg_color_space == JCS_CMYK || decompressor.jpeg_color_space == JCS_YCCK;
  decompressor.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
  // At 1/8 each block gives one pixel, its DC coefficient: a progressive
  // file has them all after its first scans and need not be read further.
  const bool dcOnly = decompressor.progressive_mode && decompressor.scale_denom == 8;
  if (dcOnly) {
    decompressor.buffered_image = TRUE;
    decompressor.do_block_smoothing = FALSE;
  }
  jpeg_calc_output_dimensions(&decompressor);
  if (!picture::SizeAllowed(decompressor.output_width, decompressor.output_height)) return false;
  if (job.dcScan && decompressor.scale_denom == 8 && JpegDcHeaderFromLibrary(decompressor, job.dcHeader)) {
    job.dcScanReady = true;  // the data is read outside this frame (ThumbnailFromDcScan)
    return true;
  }
  jpeg_start_decompress(&decompressor);
  if (dcOnly) {
    int read;
    do {
      read = jpeg_consume_input(&decompressor);
    } while (read != JPEG_REACHED_EOI && read != JPEG_SUSPENDED &&
             !(read == JPEG_SCAN_COMPLETED && HasAllDc(decompressor)));
    jpeg_start_output(&decompressor, decompressor.input_scan_number);
  }
  const uint32_t width = decompressor.output_width, height = decompressor.output_height;
  job.row.resize(size_t{width} * decompressor.output_components);
  job.reducer.emplace(width, height, job.maxSide, *job.out);
  uint8_t* row = job.row.data();
  while (decompressor.output_scanline < height) {
    JSAMPROW rows[1] = {row};
    jpeg_read_scanlines(&decompressor, rows, 1);
    if (cmyk) {
      // Inverted CMYK as photo programs write it: each ink times black.
      for (uint32_t x = 0; x < width; ++x) {
        const unsigned c = row[x * 4], m = row[x * 4 + 1], y = row[x * 4 + 2], k = row[x * 4 + 3];
        row[x * 3] = static_cast<uint8_t>(y * k / 255);
        row[x * 3 + 1] = static_cast<uint8_t>(m * k / 255);
        row[x * 3 + 2] = static_cast<uint8_t>(c * k / 255);
      }
    }
    job.reducer->AddRow(row);
  }
  if (dcOnly)
    jpeg_finish_output(&decompressor);  // the later scans are left unread
  else
    jpeg_finish_decompress(&decompressor);
  // A stored thumbnail that needed patching (cut short, corrupt) is not used.
  return !job.photoWidth || job.errors.pub.num_warnings == 0;
}

// The DC image of a job whose headers the library has read, reduced into
// the thumbnail: the data from where the library stopped, then on from the
// file.
bool ThumbnailFromDcScan(JpegJob& job) {
  bool first = true;
  const JpegDataSource source = [&job, &first](const uint8_t*& data, size_t& size) {
    if (first) {
      first = false;
      data = job.decompressor.src->next_input_byte, size = job.decompressor.src->bytes_in_buffer;
      return true;
    }
    const DWORD got = ReadMore(job);
    if (got == 0) return false;
    data = job.buffer->data(), size = got;
    return true;
  };
  std::vector<JpegDcPlane> planes;
  if (!ScanJpegDc(job.dcHeader, source, planes)) return false;
  uint32_t width, height;
  JpegDcImageSize(job.dcHeader, width, height);
  job.row.resize(size_t{width} * 3);
  job.reducer.emplace(width, height, job.maxSide, *job.out);
  for (uint32_t y = 0; y < height; ++y) {
    JpegDcRowToBgr(job.dcHeader, planes, y, job.row.data());
    job.reducer->AddRow(job.row.data());
  }
  return true;
}

bool RunJpegJob(JpegJob& job) {
  if (job.size > ULONG_MAX) return false;  // the library takes sizes as unsigned long
  bool ok;
  try {
    ok = DecodeJpegFrame(job);
    if (ok && job.dcScanReady) {
      ok = ThumbnailFromDcScan(job);
      job.dcScanFailed = !ok;
    }
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  if (job.created) jpeg_destroy_decompress(&job.decompressor);
  return ok;
}

// The photo's thumbnail from the JPEG file, whose first `head` bytes are in
// buffer: from the thumbnail its camera stored, when that fits, or else from
// the photo read on from the file: at 1/8 its DC coefficients by our scanner
// where it takes the file, otherwise the library's scaled decode.
bool DecodeJpegThumbnail(HANDLE file, std::vector<uint8_t>& buffer, size_t head, uint32_t maxSide,
                         JpegEighths eighths, ThumbnailPixels& out) {
  const uint8_t* stored = nullptr;
  size_t storedSize = 0;
  if (album_display::ThumbnailFromJpeg(buffer.data(), head, stored, storedSize)) {
    JpegJob photo;
    photo.data = buffer.data(), photo.size = head, photo.sizeOnly = true;
    if (RunJpegJob(photo)) {
      JpegJob thumbnail;
      thumbnail.data = stored, thumbnail.size = storedSize, thumbnail.maxSide = maxSide, thumbnail.out = &out;
      thumbnail.photoWidth = photo.width, thumbnail.photoHeight = photo.height;
      if (RunJpegJob(thumbnail)) return true;
    }
  }
  JpegJob photo;
  photo.data = buffer.data(), photo.size = head, photo.file = file, photo.buffer = &buffer;
  photo.maxSide = maxSide, photo.out = &out;
  photo.dcScan = eighths == JpegEighths::DcScan;
  if (RunJpegJob(photo)) return true;
  if (!photo.dcScanFailed) return false;
  // Data the scanner would not read: the library's decode, from the start of
  // the file again (so a damaged file costs at most two reads of it).
  out = ThumbnailPixels{};
  LARGE_INTEGER start{};
  DWORD reread = 0;
  if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN) ||
      !ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &reread, nullptr) || reread != head)
    return false;
  JpegJob library;
  library.data = buffer.data(), library.size = head, library.file = file, library.buffer = &buffer;
  library.maxSide = maxSide, library.out = &out;
  return RunJpegJob(library);
}

// Turns the pixels by an EXIF orientation (2 to 8; 1 leaves them), walked
// as the display walks its pictures.
void Orient(ThumbnailPixels& pixels, int orientation) {
  if (orientation <= 1 || orientation > 8 || pixels.empty()) return;
  const album_display::OrientedWalk walk = album_display::WalkOriented(orientation, pixels.width, pixels.height);
  ThumbnailPixels turned;
  turned.width = static_cast<uint32_t>(walk.shownWidth);
  turned.height = static_cast<uint32_t>(walk.shownHeight);
  turned.bgr.resize(pixels.bgr.size());
  uint8_t* out = turned.bgr.data();
  for (ptrdiff_t y = 0; y < walk.shownHeight; ++y)
    for (ptrdiff_t x = 0; x < walk.shownWidth; ++x, out += 3)
      std::memcpy(out, &pixels.bgr[static_cast<size_t>(walk.base + x * walk.stepX + y * walk.stepY) * 3], 3);
  pixels = std::move(turned);
}

bool ReduceFromImageLoader(const PictureType& type, const char* path, uint32_t maxSide,
                           ImageLoaderLibrary& imageLoader, ThumbnailPixels& out) {
  DibHandle dib = nullptr;
  if (type.decoder == PictureDecoder::Lvf) {
    const auto load = win::late_bound::KoLoadLvfFile.In(imageLoader.Module());
    if (!load) return false;
    dib = load(path, LvfBackground);
  } else {
    const auto load = win::LateBound<std::remove_pointer_t<KoLoadFileProc>>{"KoDll.dll", type.imageLoaderEntry}.In(
        imageLoader.Module());
    if (!load) return false;
    dib = load(path);
  }
  if (dib == nullptr || IsNoPictureCode(dib)) return false;
  win::GlobalMemory owned(dib);
  return ReduceDib(dib, maxSide, out);
}

}  // namespace

void FitThumbnail(uint32_t width, uint32_t height, uint32_t maxSide, uint32_t& fittedWidth, uint32_t& fittedHeight) {
  maxSide = std::clamp<uint32_t>(maxSide, 1, MaxThumbnailSide);
  if (width <= maxSide && height <= maxSide) {
    fittedWidth = std::max<uint32_t>(width, 1), fittedHeight = std::max<uint32_t>(height, 1);
  } else if (width >= height) {
    fittedWidth = maxSide;
    fittedHeight = static_cast<uint32_t>(std::max<uint64_t>(1, (uint64_t{height} * maxSide + width / 2) / width));
  } else {
    fittedHeight = maxSide;
    fittedWidth = static_cast<uint32_t>(std::max<uint64_t>(1, (uint64_t{width} * maxSide + height / 2) / height));
  }
}

HMODULE ImageLoaderLibrary::Module() {
  std::call_once(loaded_, [this] {
    std::wstring path = folder_;
    if (!path.empty() && path.back() != L'\\') path += L'\\';
    module_.reset(LoadLibraryW((path + L"KoDll.dll").c_str()));
  });
  return module_.get();
}

bool MakeJpegThumbnail(const std::wstring& path, uint32_t maxSide, ThumbnailPixels& out, JpegEighths eighths) {
  out = ThumbnailPixels{};
  const win::FileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file.valid()) return false;
  // The head holds the EXIF block (one segment, under 64 KiB) of any photo
  // that has one; the same buffer then carries the rest of the file through.
  std::vector<uint8_t> buffer(JpegReadBytes);
  DWORD head = 0;
  if (!ReadFile(file.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &head, nullptr) || head == 0) return false;
  const int orientation = album_display::OrientationFromJpeg(buffer.data(), head);
  if (!DecodeJpegThumbnail(file.get(), buffer, head, maxSide, eighths, out)) {
    out = ThumbnailPixels{};
    return false;
  }
  Orient(out, orientation);
  return true;
}

bool MakeThumbnail(const std::wstring& path, uint32_t maxSide, ImageLoaderLibrary& imageLoader, ThumbnailPixels& out) {
  out = ThumbnailPixels{};
  const PictureType* type = PictureTypeOfName(path.c_str(), path.size());
  // The pictures the saver shows through a rendition: the same bytes by the
  // rendition's decoder, or decoded as the album library decodes them.
  const RenditionType* rendition = albums::RenditionTypeOf(path);
  if (rendition && rendition->kind == RenditionKind::SameBytes) type = PictureTypeOfEnding(rendition->shownAs);
  if (!type && !rendition) return false;
  try {
    if (!type) {
      renditions::Original original;
      picture::Picture decoded;
      std::vector<uint8_t> exif;
      std::string reason;
      const bool ok = renditions::DescribeOriginal(path, original) &&
                      renditions::DecodeForRendition(original, decoded, exif, reason) &&
                      ReducePicture(decoded, maxSide, out);
      if (!ok) out = ThumbnailPixels{};
      return ok;
    }
    if (type->decoder == PictureDecoder::Jpeg) return MakeJpegThumbnail(path, maxSide, out);
    // The other readers take the platform's narrow paths: the path itself or its short form.
    char ansiPath[MAX_PATH];
    if (!albums::WriteAnsiPicturePath(path, ansiPath, sizeof ansiPath)) return false;
    bool ok = false;
    // PSD through our reader itself: the image loader's entry would be the same code.
    if (type->decoder == PictureDecoder::ReadAlbum || type->decoder == PictureDecoder::Psd) {
      picture::Picture decoded;
      ok = type->decoder == PictureDecoder::ReadAlbum
               ? album_decoders::DecodeFileByTypeCode(type->albumPictureType, ansiPath, decoded)
               : psd::LoadPsdFile(ansiPath, decoded);
      ok = ok && ReducePicture(decoded, maxSide, out);
    } else {
      ok = ReduceFromImageLoader(*type, ansiPath, maxSide, imageLoader, out);
    }
    if (!ok) out = ThumbnailPixels{};
    return ok;
  } catch (const std::bad_alloc&) {
    out = ThumbnailPixels{};
    return false;
  }
}

}  // namespace albummaker
