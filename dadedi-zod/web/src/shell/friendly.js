// The failure card's title and hint for a raw error message. The native side words its refusals
// of damaged packages in Vietnamese ("bị hỏng", "không phải tài liệu …"): they get the damaged card too.
const RULES = [
  [/eocd|invalidarchive|could not find|not a zip|central directory|magic|invalid signature|bị hỏng|không phải tài liệu/,
    'Không mở được tài liệu',
    'Tệp có thể bị hỏng hoặc không phải là tệp Vezuzo (.docx/.xlsx/.pptx) hợp lệ. Hãy thử mở lại bằng tệp gốc.'],
  [/password|encrypt|được bảo vệ|protected|mật khẩu/,
    'Tài liệu được bảo vệ',
    'Tệp này cần mật khẩu để mở. Hãy mở lại và nhập mật khẩu khi được hỏi.'],
  [/unsupported|không hỗ trợ|\.doc\b|\.xls\b|\.ppt\b|legacy/,
    'Định dạng chưa được hỗ trợ',
    'Định dạng tệp cũ (.doc/.xls/.ppt) hoặc tính năng này đang được hoàn thiện. Hãy lưu lại dưới dạng .docx/.xlsx/.pptx rồi thử lại.'],
];

export function friendlyFail(message) {
  const m = String(message || '').toLowerCase();
  for (const [re, title, hint] of RULES) if (re.test(m)) return { title, hint };
  return {
    title: 'Không hiển thị được tài liệu',
    hint: 'Đã xảy ra lỗi khi mở tệp. Hãy thử mở lại; nếu vẫn lỗi, tệp có thể không được hỗ trợ.',
  };
}
