#include "thumbnail.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

#include <jpeglib.h>

#include "albums/album_files.h"
#include "albums/album_text.h"
#include "album_decoders.h"
#include "exif_orientation.h"
#include "fit_scale.h"
#include "picture/dib.h"
#include "picture/picture.h"
#include "psd_reader.h"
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

struct JpegErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf recovery;
};

void JpegErrorExit(j_common_ptr decompressor) {
  std::longjmp(reinterpret_cast<JpegErrorManager*>(decompressor->err)->recovery, 1);
}
void JpegIgnoreMessage(j_common_ptr) {}

// The largest of the library's reductions (1/1 to 1/8) that still leaves at
// least maxSide pixels on the long side, so the box filter only ever shrinks.
unsigned ScaleDenominator(uint32_t width, uint32_t height, uint32_t maxSide) {
  const uint32_t longSide = std::max(width, height);
  for (unsigned denominator : {8u, 4u, 2u})
    if (longSide / denominator >= maxSide) return denominator;
  return 1;
}

// What the decode frame needs from its caller: no object with a destructor
// may live in the frame that calls setjmp.
struct JpegJob {
  FILE* file;
  uint32_t maxSide;
  ThumbnailPixels* out;
  std::vector<uint8_t>* row;  // one output row, sized inside
  BoxReducer* reducer;        // made inside, owned by the caller's storage
  alignas(BoxReducer) unsigned char reducerStorage[sizeof(BoxReducer)];
};

// libjpeg's errors come back through longjmp into this frame.
bool DecodeJpegScaled(JpegJob* job) {
  jpeg_decompress_struct decompressor;
  JpegErrorManager errors;
  decompressor.err = jpeg_std_error(&errors.pub);
  errors.pub.error_exit = JpegErrorExit;
  errors.pub.output_message = JpegIgnoreMessage;
  jpeg_create_decompress(&decompressor);
  if (setjmp(errors.recovery)) {
    jpeg_destroy_decompress(&decompressor);
    return false;
  }
  // The library's own buffers (a progressive file keeps every coefficient)
  // stay within the picture limit.
  decompressor.mem->max_memory_to_use = static_cast<long>(std::min<uint64_t>(picture::MaxPictureBytes, LONG_MAX));
  jpeg_stdio_src(&decompressor, job->file);
  jpeg_read_header(&decompressor, TRUE);
  decompressor.scale_num = 1;
  decompressor.scale_denom = ScaleDenominator(decompressor.image_width, decompressor.image_height, job->maxSide);
  decompressor.dct_method = JDCT_ISLOW;
  decompressor.do_fancy_upsampling = FALSE;  // the box filter averages far more than this smooths
  const bool cmyk = decompressor.jpeg_color_space == JCS_CMYK || decompressor.jpeg_color_space == JCS_YCCK;
  decompressor.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
  jpeg_calc_output_dimensions(&decompressor);
  if (!picture::SizeAllowed(decompressor.output_width, decompressor.output_height)) {
    jpeg_destroy_decompress(&decompressor);
    return false;
  }
  jpeg_start_decompress(&decompressor);
  const uint32_t width = decompressor.output_width, height = decompressor.output_height;
  job->row->resize(size_t{width} * decompressor.output_components);
  job->reducer = new (job->reducerStorage) BoxReducer(width, height, job->maxSide, *job->out);
  std::vector<uint8_t>& row = *job->row;
  while (decompressor.output_scanline < height) {
    JSAMPROW rows[1] = {row.data()};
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
    job->reducer->AddRow(row.data());
  }
  jpeg_finish_decompress(&decompressor);
  jpeg_destroy_decompress(&decompressor);
  return true;
}

// Turns the pixels by an EXIF orientation (2 to 8; 1 leaves them).
void Orient(ThumbnailPixels& pixels, int orientation) {
  if (orientation <= 1 || orientation > 8 || pixels.empty()) return;
  const bool swap = orientation >= 5;
  ThumbnailPixels turned;
  turned.width = swap ? pixels.height : pixels.width;
  turned.height = swap ? pixels.width : pixels.height;
  turned.bgr.resize(pixels.bgr.size());
  const uint32_t w = pixels.width, h = pixels.height;
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      uint32_t tx = x, ty = y;
      switch (orientation) {
        case 2: tx = w - 1 - x; break;
        case 3: tx = w - 1 - x, ty = h - 1 - y; break;
        case 4: ty = h - 1 - y; break;
        case 5: tx = y, ty = x; break;
        case 6: tx = h - 1 - y, ty = x; break;
        case 7: tx = h - 1 - y, ty = w - 1 - x; break;
        case 8: tx = y, ty = w - 1 - x; break;
      }
      std::memcpy(&turned.bgr[(size_t{ty} * turned.width + tx) * 3], &pixels.bgr[(size_t{y} * w + x) * 3], 3);
    }
  }
  pixels = std::move(turned);
}

enum class Reader { Jpeg, Album, Psd, ImageLoader, ImageLoaderLvf };

struct PictureType {
  const wchar_t* ending;
  Reader reader;
  int albumType;           // for Reader::Album
  const char* entryPoint;  // for the image-loader library
};

// The saver's own dispatch by ending, read here for thumbnails.
constexpr PictureType PictureTypes[] = {
    {L".jpg", Reader::Jpeg, 0, nullptr},
    {L".bmp", Reader::Album, AlbumPictureBmp, nullptr},
    {L".tif", Reader::Album, AlbumPictureTif, nullptr},
    {L".pcx", Reader::Album, AlbumPicturePcx, nullptr},
    {L".tga", Reader::Album, AlbumPictureTga, nullptr},
    {L".pcd", Reader::Album, AlbumPicturePcd, nullptr},
    {L".psd", Reader::Psd, 0, nullptr},
    {L".gif", Reader::ImageLoader, 0, "KoLoadGifFile"},
    {L".png", Reader::ImageLoader, 0, "KoLoadPngFile"},
    {L".fpx", Reader::ImageLoader, 0, "KoLoadFpxFile"},
    {L".lvf", Reader::ImageLoaderLvf, 0, "KoLoadLvfFile"},
};

const PictureType* TypeOf(const std::wstring& path) {
  if (path.size() < 4) return nullptr;
  const std::wstring ending = path.substr(path.size() - 4);
  for (const PictureType& type : PictureTypes)
    if (CompareStringOrdinal(ending.c_str(), -1, type.ending, -1, TRUE) == CSTR_EQUAL) return &type;
  return nullptr;
}

bool ReduceFromImageLoader(const PictureType& type, const char* path, uint32_t maxSide,
                           ImageLoaderLibrary& imageLoader, ThumbnailPixels& out) {
  const FARPROC entry = imageLoader.EntryPoint(type.entryPoint);
  if (!entry) return false;
  DibHandle dib;
  if (type.reader == Reader::ImageLoaderLvf)
    dib = reinterpret_cast<KoLoadLvfFileProc>(reinterpret_cast<void*>(entry))(path, LvfBackground);
  else
    dib = reinterpret_cast<KoLoadFileProc>(reinterpret_cast<void*>(entry))(path);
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

ImageLoaderLibrary::~ImageLoaderLibrary() {
  if (module_) FreeLibrary(module_);
}

FARPROC ImageLoaderLibrary::EntryPoint(const char* name) {
  std::call_once(loaded_, [this] {
    std::wstring path = folder_;
    if (!path.empty() && path.back() != L'\\') path += L'\\';
    module_ = LoadLibraryW((path + L"KoDll.dll").c_str());
  });
  return module_ ? GetProcAddress(module_, name) : nullptr;
}

bool MakeJpegThumbnail(const std::wstring& path, uint32_t maxSide, ThumbnailPixels& out) {
  out = ThumbnailPixels{};
  FILE* file = _wfopen(path.c_str(), L"rb");
  if (!file) return false;
  std::vector<uint8_t> row;
  JpegJob job{file, maxSide, &out, &row, nullptr, {}};
  bool ok = false;
  try {
    ok = DecodeJpegScaled(&job);
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  if (job.reducer) job.reducer->~BoxReducer();
  std::fclose(file);
  if (!ok) out = ThumbnailPixels{};
  return ok;
}

bool MakeThumbnail(const std::wstring& path, uint32_t maxSide, ImageLoaderLibrary& imageLoader, ThumbnailPixels& out) {
  out = ThumbnailPixels{};
  const PictureType* type = TypeOf(path);
  if (!type) return false;
  try {
    if (type->reader == Reader::Jpeg) {
      if (!MakeJpegThumbnail(path, maxSide, out)) return false;
      Orient(out, album_display::OrientationFromFile(path.c_str()));
      return true;
    }
    // The other readers take the platform's narrow paths: the path itself or its short form.
    char ansiPath[MAX_PATH];
    if (!albums::WriteAnsiPicturePath(path, ansiPath, sizeof ansiPath)) return false;
    bool ok = false;
    if (type->reader == Reader::Album || type->reader == Reader::Psd) {
      picture::Picture decoded;
      ok = type->reader == Reader::Album ? DecodeFileByTypeCode(type->albumType, ansiPath, decoded)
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
