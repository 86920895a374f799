// One section of a private-profile settings file (see platform/sys/private_profile.h and
// doc/foundation.md). A new file is created as UTF-16LE with a byte-order mark, so every
// language's text survives. Getters never fail (a problem reads as the default); setters
// return whether the write went through. One thread at a time uses an object.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sarnovel {

class CFileIni {
 public:
  CFileIni() = default;
  virtual ~CFileIni() = default;

  // Stores the path; when nothing exists there yet, creates a file holding only FF FE.
  void SetFile(const std::u16string& path);
  void SetSection(const std::u16string& name) { section_ = name; }
  const std::u16string& GetFile() const { return file_; }
  const std::u16string& GetSection() const { return section_; }
  void SetSpareText(const std::u16string& text) { spare_ = text; }
  const std::u16string& GetSpareText() const { return spare_; }

  // The value, or the default when the key is missing or the value is longer than the largest
  // read buffer (532479 units).
  std::u16string GetString(const std::u16string& key, const std::u16string& default_value) const;
  int GetIntText(const std::u16string& key, int default_value) const;
  int GetInt(const std::u16string& key, int default_value) const;
  bool GetBool(const std::u16string& key, bool default_value) const;
  double GetDouble(const std::u16string& key, double default_value) const;
  float GetFloat(const std::u16string& key, float default_value) const;
  int64_t GetLastTipUpdateTime() const;
  std::vector<std::u16string> GetStringList(const std::u16string& key, const std::u16string& separator) const;

  bool SetString(const std::u16string& key, const std::u16string& text);
  bool SetInt(const std::u16string& key, int value);
  bool SetFlag(const std::u16string& key, int value);  // the low 8 bits
  bool SetDouble(const std::u16string& key, double value);
  bool SetFloat(const std::u16string& key, float value);
  bool SetLang(const std::u16string& text);
  bool SetLastTipUpdateTime(int64_t value);
  // Joined with ','; leading empty elements vanish, later ones keep their commas.
  bool SetStringList(const std::u16string& key, const std::vector<std::u16string>& list);

 private:
  std::u16string file_;
  std::u16string section_;
  std::u16string spare_;
};

// Removes the characters of `set` from both ends; unchanged when either is empty.
std::u16string TrimCharacters(const std::u16string& text, const std::u16string& set);
// Four TrimCharacters passes: blank, tab, CR, LF.
std::u16string TrimBlanks(const std::u16string& text);
// Splits at each occurrence of the (one-character) separator, trimming each piece; the piece
// after the last separator is always added, so "" gives one empty piece.
std::vector<std::u16string> SplitText(const std::u16string& text, const std::u16string& separator);

// The C run-time's number readers over wide text: leading blanks, a sign, digits; 0 for no
// digits; _wtoi and _wtoi64 saturate on overflow.
int WToI(std::u16string_view text);
int64_t WToI64(std::u16string_view text);
double WToF(std::u16string_view text);

}  // namespace sarnovel
