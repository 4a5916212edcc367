// The ribbon's English vocabulary in Vietnamese: one tab-separated table (context, English,
// Vietnamese; "\n" written as backslash-n marks a line break in big-button labels), read once
// into a map. Texts without a row are shown as they are.

export const vi_default = `# context\tEnglish\tVietnamese (\\n = line break)
tab\tHome\tTrang đầu
tab\tInsert\tChèn
tab\tDraw\tVẽ
tab\tDesign\tThiết kế
tab\tLayout\tBố trí
tab\tReferences\tTham chiếu
tab\tMailings\tGửi thư
tab\tReview\tXem lại
tab\tView\tXem
tab\tHelp\tTrợ giúp
tab\tTable Design\tThiết kế bảng
tab\tTable Layout\tBố trí bảng
tab\tPicture Format\tĐịnh dạng ảnh
tab\tShape Format\tĐịnh dạng hình
group\tAccessibility\tTrợ năng
group\tAdjust\tĐiều chỉnh
group\tAgents\tTác tử
group\tAlignment\tCăn chỉnh
group\tArrange\tSắp xếp
group\tCaptions\tChú thích
group\tCell Size\tKích thước ô
group\tChanges\tThay đổi
group\tCitations & Bibliography\tTrích dẫn & Thư mục
group\tClipboard\tBảng tạm
group\tComments\tNhận xét
group\tCompare\tSo sánh
group\tConvert\tChuyển đổi
group\tCreate\tTạo
group\tDark Mode\tChế độ tối
group\tData\tDữ liệu
group\tDocument Formatting\tĐịnh dạng tài liệu
group\tDrawing Tools\tCông cụ vẽ
group\tEditing\tChỉnh sửa
group\tEditor\tTrình soạn thảo
group\tFinish\tHoàn tất
group\tFont\tPhông chữ
group\tFootnotes\tChú thích cuối trang
group\tHeader & Footer\tĐầu trang & Chân trang
group\tIllustrations\tMinh họa
group\tImmersive\tChế độ đắm chìm
group\tIndex\tChỉ mục
group\tInk\tMực
group\tLanguage\tNgôn ngữ
group\tLinks\tLiên kết
group\tMacros\tMacro
group\tMerge\tHợp nhất
group\tPage Background\tNền trang
group\tPage Movement\tDi chuyển trang
group\tPage Setup\tThiết lập trang
group\tPages\tTrang
group\tParagraph\tĐoạn văn
group\tPicture Styles\tKiểu ảnh
group\tPreview Results\tXem trước kết quả
group\tProofing\tKiểm lỗi
group\tProtect\tBảo vệ
group\tReplay\tPhát lại
group\tResearch\tNghiên cứu
group\tRows & Columns\tHàng & Cột
group\tShape Styles\tKiểu hình
group\tShow\tHiển thị
group\tSpeech\tGiọng nói
group\tStart Mail Merge\tBắt đầu trộn thư
group\tStyles\tKiểu
group\tSymbols\tKý hiệu
group\tTable of Authorities\tBảng trích dẫn
group\tTable of Contents\tMục lục
group\tTable Style Options\tTùy chọn kiểu bảng
group\tTable Styles\tKiểu bảng
group\tTables\tBảng
group\tText\tVăn bản
group\tThemes\tChủ đề
group\tTracking\tTheo dõi
group\tViews\tDạng xem
group\tVoice\tGiọng nói
group\tWindow\tCửa sổ
group\tWrite & Insert Fields\tViết & Chèn trường
group\tZoom\tThu phóng
control\t100%\t100%
control\tAccept\tChấp nhận
control\tAdd a Table\tThêm bảng
control\tAdd Text\tThêm văn bản
control\tAddress\\nBlock\tKhối\\nđịa chỉ
control\tAlign\tCăn chỉnh
control\tAlign Bottom Center\tCăn dưới giữa
control\tAlign Bottom Left\tCăn dưới trái
control\tAlign Bottom Right\tCăn dưới phải
control\tAlign Center\tCăn giữa
control\tAlign Center Left\tCăn giữa trái
control\tAlign Center Right\tCăn giữa phải
control\tAlign Left\tCăn trái
control\tAlign Right\tCăn phải
control\tAlign Top Center\tCăn trên giữa
control\tAlign Top Left\tCăn trên trái
control\tAlign Top Right\tCăn trên phải
control\tArrange\\nAll\tSắp xếp\\ntất cả
control\tAutoFit\tTự động khớp
control\tBibliography\tThư mục tài liệu
control\tBlank Page\tTrang trống
control\tBlock\\nAuthors\tChặn\\ntác giả
control\tBold\tĐậm
control\tBookmark\tDấu trang
control\tBorder\tViền
control\tBorder\\nPainter\tCọ\\nkẻ viền
control\tBorders\tViền
control\tBreaks\tNgắt
control\tBrightness, contrast and sharpness\tĐộ sáng, tương phản và độ nét
control\tBring Forward\tĐưa lên trên
control\tBullets\tDấu đầu dòng
control\tCell\\nMargins\tLề\\nô
control\tCenter\tGiữa
control\tChange\tThay đổi
control\tChange Case\tĐổi chữ hoa/thường
control\tChange Picture\tĐổi ảnh
control\tCharacter Border\tViền ký tự
control\tChart\tBiểu đồ
control\tCheck\\nAccessibility\tKiểm tra\\ntrợ năng
control\tCheck for Errors\tKiểm tra lỗi
control\tCitation Style\tKiểu trích dẫn
control\tClear All Formatting\tXoá mọi định dạng
control\tColor\tMàu
control\tColors\tMàu sắc
control\tColumns\tCột
control\tCommands\tLệnh
control\tComment\tNhận xét
control\tConvert to Text\tChuyển thành văn bản
control\tCopy\tSao chép
control\tCorrections\tHiệu chỉnh
control\tCover Page\tTrang bìa
control\tCross-reference\tTham chiếu chéo
control\tCut\tCắt
control\tDate & Time\tNgày & giờ
control\tDecrease Font Size\tGiảm cỡ chữ
control\tDecrease Indent\tGiảm thụt lề
control\tDelete\tXoá
control\tDelete Comment\tXoá nhận xét
control\tDictate\tĐọc chính tả
control\tDisplay for Review\tHiển thị để xem lại
control\tDistribute Columns\tDàn đều cột
control\tDistribute Rows\tDàn đều hàng
control\tDraft\tBản nháp
control\tDraw\\nTable\tVẽ\\nbảng
control\tDrawing\\nCanvas\tKhung\\nvẽ
control\tDrop Cap\tChữ hoa đầu đoạn
control\tEdit\\nRecipient List\tSửa danh sách\\nngười nhận
control\tEffects\tHiệu ứng
control\tEnvelopes\tPhong bì
control\tEraser\tTẩy
control\tFind\tTìm
control\tFind Recipient\tTìm người nhận
control\tFinish &\\nMerge\tHoàn tất &\\ntrộn
control\tFocus\tTập trung
control\tFont Color\tMàu chữ
control\tFonts\tPhông chữ
control\tFooter\tChân trang
control\tFormat\tĐịnh dạng
control\tFormat Painter\tSao chép định dạng
control\tFormula\tCông thức
control\tFrames and effects\tKhung và hiệu ứng
control\tGreeting\\nLine\tDòng\\nchào
control\tGridlines\tĐường lưới
control\tGroup\tNhóm
control\tHeader\tĐầu trang
control\tHide\\nInk\tẨn\\nnét mực
control\tHighlight\\nMerge Fields\tTô sáng\\ntrường trộn
control\tHighlighter\tBút tô sáng
control\tHyphenation\tNgắt từ
control\tIcons\tBiểu tượng
control\tImmersive\\nReader\tTrình đọc\\nchuyên sâu
control\tIncrease Font Size\tTăng cỡ chữ
control\tIncrease Indent\tTăng thụt lề
control\tInk\\nReplay\tPhát lại\\nnét mực
control\tInk to\\nMath\tMực sang\\ntoán
control\tInk to\\nShape\tMực sang\\nhình
control\tInsert\\nAbove\tChèn\\nphía trên
control\tInsert\\nCaption\tChèn\\nchú thích
control\tInsert\\nCitation\tChèn\\ntrích dẫn
control\tInsert\\nFootnote\tChèn\\ncước chú
control\tInsert Below\tChèn phía dưới
control\tInsert Endnote\tChèn chú thích cuối
control\tInsert Index\tChèn chỉ mục
control\tInsert Left\tChèn bên trái
control\tInsert Merge\\nField\tChèn trường\\ntrộn
control\tInsert Right\tChèn bên phải
control\tInsert Table of Authorities\tChèn bảng trích dẫn
control\tInsert Table of Figures\tChèn mục lục hình
control\tInterface\\nTheme\tGiao\\ndiện
control\tInterface Theme\tGiao diện
control\tItalic\tNghiêng
control\tJustify\tCăn đều
control\tLabels\tNhãn
control\tLasso\tChọn vùng tự do
control\tLeft-to-Right Text Direction\tHướng chữ trái sang phải
control\tLine and Paragraph Spacing\tGiãn dòng và đoạn
control\tLine Numbers\tSố dòng
control\tLink\tLiên kết
control\tManage Sources\tQuản lý nguồn
control\tMargins\tLề
control\tMark\\nCitation\tĐánh dấu\\ntrích dẫn
control\tMark\\nEntry\tĐánh dấu\\nmục
control\tMatch Fields\tKhớp trường
control\tMerge Cells\tGộp ô
control\tMultilevel List\tDanh sách nhiều cấp
control\tMultiple Pages\tNhiều trang
control\tNavigation Pane\tNgăn điều hướng
control\tNew\\nComment\tNhận xét\\nmới
control\tNew\\nWindow\tCửa sổ\\nmới
control\tNext\tTiếp
control\tNext Change\tThay đổi tiếp theo
control\tNext Comment\tNhận xét tiếp theo
control\tNext Footnote\tCước chú tiếp theo
control\tNumbering\tĐánh số
control\tObject\tĐối tượng
control\tOne Page\tMột trang
control\tOrientation\tHướng giấy
control\tPage\\nBorders\tViền\\ntrang
control\tPage\\nColor\tMàu\\ntrang
control\tPage\\nNumber\tSố\\ntrang
control\tPage Break\tNgắt trang
control\tPage Color\tMàu trang
control\tPage Width\tĐộ rộng trang
control\tParagraph Spacing\tGiãn đoạn
control\tPaste\tDán
control\tPaste (⌘V)\tDán (⌘V)
control\tPen\tBút
control\tPencil\tBút chì
control\tPicture border\tViền ảnh
control\tPicture transparency\tĐộ trong suốt của ảnh
control\tPictures\tẢnh
control\tPosition\tVị trí
control\tPreview\\nResults\tXem trước\\nkết quả
control\tPrevious\tTrước
control\tPrevious Change\tThay đổi trước
control\tPrevious Comment\tNhận xét trước
control\tPrevious Record\tBản ghi trước
control\tPrint\\nLayout\tBố cục\\nin
control\tProperties\tThuộc tính
control\tQuick Parts\tThành phần nhanh
control\tRead\\nAloud\tĐọc\\nto
control\tRead\\nMode\tChế độ\\nđọc
control\tReject\tTừ chối
control\tRepeat Header Rows\tLặp lại hàng tiêu đề
control\tReplace\tThay thế
control\tResearcher\tTrình nghiên cứu
control\tReset\tĐặt lại
control\tReset Picture\tĐặt lại ảnh
control\tRestrict\\nEditing\tHạn chế\\nsửa
control\tReviewing Pane\tNgăn xem lại
control\tRight-to-Left Text Direction\tHướng chữ phải sang trái
control\tRotate\tXoay
control\tRuler\tThước
control\tRules\tQuy tắc
control\tSaturation and recolor\tĐộ bão hoà và tô màu lại
control\tSelect\tChọn
control\tSelect\\nRecipients\tChọn\\nngười nhận
control\tSelect Recipients\tChọn người nhận
control\tSelection Pane\tNgăn chọn
control\tSend Backward\tĐưa xuống dưới
control\tSet as Default\tĐặt làm mặc định
control\tShading\tTô nền
control\tShadow, glow and soft edges\tBóng, phát sáng và viền mềm
control\tShape Effects\tHiệu ứng hình
control\tShape Fill\tTô hình
control\tShape Outline\tViền hình
control\tShapes\tHình
control\tShow\\nComments\tHiện\\nnhận xét
control\tShow Notes\tHiện ghi chú
control\tShow/Hide ¶\tHiện/ẩn ¶
control\tSide\\nto Side\tCạnh\\nnhau
control\tSignature Line\tDòng chữ ký
control\tSize\tCỡ
control\tSmartArt\tSmartArt
control\tSort\tSắp xếp
control\tSpelling &\\nGrammar\tChính tả &\\nngữ pháp
control\tSplit\tTách
control\tSplit Cells\tTách ô
control\tSplit Table\tTách bảng
control\tStart Mail\\nMerge\tBắt đầu\\ntrộn thư
control\tStrikethrough\tGạch ngang
control\tSubscript\tChỉ số dưới
control\tSuperscript\tChỉ số trên
control\tSwitch\\nModes\tChuyển\\nchế độ
control\tSymbol\tKý hiệu
control\tTable\tBảng
control\tTable of\\nContents\tMục\\nlục
control\tTable Properties\tThuộc tính bảng
control\tText\\nBox\tHộp\\nvăn bản
control\tText\\nDirection\tHướng\\nchữ
control\tText Effects and Typography\tHiệu ứng chữ và kiểu chữ
control\tText Highlight Color\tMàu tô sáng chữ
control\tTheme Colors\tMàu chủ đề
control\tTheme Fonts\tPhông chủ đề
control\tThesaurus\tTừ điển đồng nghĩa
control\tThickness\tĐộ dày
control\tTranslate\tDịch
control\tTransparency\tĐộ trong suốt
control\tUnderline\tGạch chân
control\tUpdate Index\tCập nhật chỉ mục
control\tUpdate Table\tCập nhật bảng
control\tUpdate Table of Figures\tCập nhật mục lục hình
control\tVertical\tDọc
control\tView Gridlines\tXem đường lưới
control\tWatermark\tHình mờ
control\tWeb\\nLayout\tBố cục\\nweb
control\tWord Count\tĐếm từ
control\tWordArt\tChữ nghệ thuật
control\tWrap\\nText\tNgắt\\nchữ
control\tZoom In\tPhóng to
control\tZoom Out\tThu nhỏ
control\tOutline View\tDạng dàn bài
menu\t1\t1
menu\t1) 2) 3)\t1) 2) 3)
menu\t1. 1.1. 1.1.1.\t1. 1.1. 1.1.1.
menu\t1. 2. 3.\t1. 2. 3.
menu\t1.15\t1,15
menu\t1.5\t1,5
menu\t2\t2
menu\t2.5\t2,5
menu\t3\t3
menu\ta) b) c)\ta) b) c)
menu\tA. B. C.\tA. B. C.
menu\tAccept All Changes\tChấp nhận mọi thay đổi
menu\tAccept This Change\tChấp nhận thay đổi này
menu\tAdd Space Before Paragraph\tThêm khoảng trước đoạn
menu\tAdvanced Find…\tTìm nâng cao…
menu\tAll Borders\tTất cả viền
menu\tAll Caps\tTất cả chữ hoa
menu\tAll Markup\tMọi đánh dấu
menu\tArrow\tMũi tên
menu\tASAP\tHỎA TỐC
menu\tAutoFit Contents\tTự khớp nội dung
menu\tAutoFit Window\tTự khớp cửa sổ
menu\tAutomatic\tTự động
menu\tAutomatic Table 1 (3 levels)\tMục lục tự động 1 (3 cấp)
menu\tAutomatic Table 2 (2 levels)\tMục lục tự động 2 (2 cấp)
menu\tBlank\tTrống
menu\tBlank (Three Columns)\tTrống (ba cột)
menu\tBorders and Shading…\tViền và tô nền…
menu\tBottom Border\tViền dưới
menu\tBottom of Page\tCuối trang
menu\tBrighter +20%\tSáng hơn +20%
menu\tCapitalize Each Word\tViết Hoa Mỗi Từ
menu\tColumn\tCột
menu\tCompact\tGọn
menu\tCONFIDENTIAL\tMẬT
menu\tContinuous\tLiên tục
menu\tConvert Text to Table…\tChuyển văn bản thành bảng…
menu\tCurrent Position\tVị trí hiện tại
menu\tCustom Margins…\tLề tùy chỉnh…
menu\tCustom Watermark…\tHình mờ tùy chỉnh…
menu\tDarker −20%\tTối hơn −20%
menu\tDashed\tGạch đứt
menu\tDefault\tMặc định
menu\tDefine New Multilevel List…\tĐịnh nghĩa danh sách nhiều cấp mới…
menu\tDelete Cells\tXoá ô
menu\tDelete Columns\tXoá cột
menu\tDelete Rows\tXoá hàng
menu\tDelete Table\tXoá bảng
menu\tDiamond\tHình thoi
menu\tDirectory\tDanh bạ
menu\tDO NOT COPY\tKHÔNG SAO CHÉP
menu\tDo Not Show in TOC\tKhông hiện trong mục lục
menu\tDocument Title\tTiêu đề tài liệu
menu\tDot-dash\tChấm gạch
menu\tDotted\tChấm
menu\tDouble\tĐôi
menu\tDouble Strikethrough\tGạch ngang đôi
menu\tDRAFT\tBẢN NHÁP
menu\tDraw Table\tVẽ bảng
menu\tE-mail Messages\tThư điện tử
menu\tEdit Footer\tSửa chân trang
menu\tEdit Header\tSửa đầu trang
menu\tEven Page\tTrang chẵn
menu\tField…\tTrường…
menu\tFixed Column Width\tĐộ rộng cột cố định
menu\tFlip Horizontal\tLật ngang
menu\tFlip Vertical\tLật dọc
menu\tFormat Page Numbers…\tĐịnh dạng số trang…
menu\tFull Saturation 100%\tBão hoà đầy đủ 100%
menu\tGo To…\tĐi tới…
menu\tGray 0%\tXám 0%
menu\tGrayscale\tThang xám
menu\tHeart\tHình trái tim
menu\tHorizontal Line\tĐường kẻ ngang
menu\tI. A. 1. a.\tI. A. 1. a.
menu\tI. II. III.\tI. II. III.
menu\ti. ii. iii.\ti. ii. iii.
menu\tIf…Then…Else…\tNếu…Thì…Ngược lại…
menu\tInsert Table…\tChèn bảng…
menu\tInside Borders\tViền trong
menu\tKeep Text Only\tChỉ giữ văn bản
menu\tLandscape\tNgang
menu\tLeft\tTrái
menu\tLeft Border\tViền trái
menu\tLess Contrast −20%\tGiảm tương phản −20%
menu\tLetters\tThư
menu\tLine\tĐường kẻ
menu\tLine Spacing Options…\tTùy chọn giãn dòng…
menu\tlowercase\tchữ thường
menu\tMedium\tVừa
menu\tMerge Formatting\tHợp nhất định dạng
menu\tMerge Record #\tSố bản ghi trộn
menu\tMirrored\tĐối xứng
menu\tModerate\tTrung bình
menu\tMore Columns…\tThêm cột…
menu\tMore Contrast +20%\tTăng tương phản +20%
menu\tMore Symbols…\tKý hiệu khác…
menu\tMuted 50%\tDịu 50%
menu\tNarrow  0.5" all\tHẹp  0.5" các cạnh
menu\tNew Table Style…\tKiểu bảng mới…
menu\tNext Page\tTrang sau
menu\tNext Record\tBản ghi tiếp theo
menu\tNo Border\tKhông viền
menu\tNo Color\tKhông màu
menu\tNo Markup\tKhông đánh dấu
menu\tNo Paragraph Space\tKhông giãn đoạn
menu\tNone\tKhông có
menu\tNormal  1" all\tThông thường  1" các cạnh
menu\tNormal Word Document\tTài liệu Word thông thường
menu\tOdd Page\tTrang lẻ
menu\tVezuzo 2003 Default\tMặc định Vezuzo 2003
menu\tOne\tMột
menu\tOpen\tMở
menu\tOutline\tDàn bài
menu\tOutside Borders\tViền ngoài
menu\tOval\tHình bầu dục
menu\tPage\tTrang
menu\tPage Number\tSố trang
menu\tPage X of Y\tTrang X/Y
menu\tPaste Special…\tDán đặc biệt…
menu\tPortrait\tDọc
menu\tRectangle\tHình chữ nhật
menu\tReject All Changes\tTừ chối mọi thay đổi
menu\tReject Change\tTừ chối thay đổi
menu\tRelaxed\tThoáng
menu\tRemove Footer\tBỏ chân trang
menu\tRemove Header\tBỏ đầu trang
menu\tRemove Space After Paragraph\tBỏ khoảng sau đoạn
menu\tRemove Table of Contents\tBỏ mục lục
menu\tRemove Watermark\tBỏ hình mờ
menu\tRestart at 1\tBắt đầu lại từ 1
menu\tRestart Each Page\tBắt đầu lại mỗi trang
menu\tRestart Each Section\tBắt đầu lại mỗi phần
menu\tRight\tPhải
menu\tRight Border\tViền phải
menu\tRotate Left 90°\tXoay trái 90°
menu\tRotate Right 90°\tXoay phải 90°
menu\tRounded\tBo tròn
menu\tRounded Rectangle\tHình chữ nhật bo góc
menu\tSAMPLE\tMẪU
menu\tSelect All\tChọn tất cả
menu\tSelect Cell\tChọn ô
menu\tSelect Paragraph\tChọn đoạn
menu\tSelect Row\tChọn hàng
menu\tSelect Sentence\tChọn câu
menu\tSelect Table\tChọn bảng
menu\tSentence case.\tViết hoa đầu câu.
menu\tSepia\tNâu đỏ
menu\tShadow\tBóng
menu\tSharpen\tLàm nét
menu\tSimple Frame\tKhung đơn giản
menu\tSingle\tĐơn
menu\tSkip Record If…\tBỏ qua bản ghi nếu…
menu\tSmall Caps\tChữ hoa nhỏ
menu\tSoft Edge\tViền mềm
menu\tSoften\tLàm mềm
menu\tStar\tNgôi sao
menu\tStudio cover\tBìa studio
menu\tText Wrapping\tNgắt dòng quanh chữ
menu\tThick\tDày
menu\tThick Frame\tKhung dày
menu\tThin\tMảnh
menu\tThree\tBa
menu\tTight\tSát
menu\ttOGGLE cASE\tđẢO cHỮ hOA
menu\tTop Border\tViền trên
menu\tTop of Page\tĐầu trang
menu\tTriangle\tTam giác
menu\tTwo\tHai
menu\tType a New List…\tNhập danh sách mới…
menu\tUngroup\tBỏ nhóm
menu\tUPPERCASE\tCHỮ HOA
menu\tURGENT\tKHẨN
menu\tUse an Existing List…\tDùng danh sách có sẵn…
menu\tVivid 200%\tRực rỡ 200%
menu\tWashout\tMờ nhạt
menu\tWave\tGợn sóng
menu\tWide\tRộng
menu\tWords only\tChỉ các từ
menu\tNĐ 30/2020 (văn bản hành chính)\tNĐ 30/2020 (văn bản hành chính)
menu\tGiữa đầu trang, từ trang 2 (NĐ 30/2020)\tGiữa đầu trang, từ trang 2 (NĐ 30/2020)
catalog\t3D Models\tMô hình 3D
catalog\tAccent\tDấu phụ
catalog\tAccept All\tChấp nhận tất cả
catalog\tAdd Pen\tThêm bút
catalog\tAdd Space Before\tThêm khoảng trước
catalog\tAdd-ins\tPhần bổ trợ
catalog\tAddress Block\tKhối địa chỉ
catalog\tAdvanced Find\tTìm nâng cao
catalog\tAlign Text\tCăn chữ
catalog\tAlt Text\tVăn bản thay thế
catalog\tApply Styles\tÁp dụng kiểu
catalog\tArrange All\tSắp xếp tất cả
catalog\tArtistic Effects\tHiệu ứng nghệ thuật
catalog\tAsian Typography\tKiểu chữ châu Á
catalog\tAutoCorrect Options\tTùy chọn tự sửa
catalog\tAutoSave\tTự động lưu
catalog\tAutoText\tVăn bản tự động
catalog\tBackspace\tXoá lùi
catalog\tBackstage\tMàn hình Tệp
catalog\tBlock Authors\tChặn tác giả
catalog\tBorder Painter\tCọ kẻ viền
catalog\tBracket\tDấu ngoặc
catalog\tCell Margins\tLề ô
catalog\tChange List Level\tĐổi cấp danh sách
catalog\tChange to Inline / Display\tĐổi sang nội dòng / hiển thị
catalog\tCharacter Position\tVị trí ký tự
catalog\tCharacter Scale\tTỷ lệ ký tự
catalog\tCharacter Shading\tTô nền ký tự
catalog\tCharacter Spacing\tKhoảng cách ký tự
catalog\tCharacter Style\tKiểu ký tự
catalog\tCheck Accessibility\tKiểm tra trợ năng
catalog\tCheck Compatibility\tKiểm tra tương thích
catalog\tCitations\tTrích dẫn
catalog\tClipboard Pane\tNgăn bảng tạm
catalog\tClose\tĐóng
catalog\tClose Header and Footer\tĐóng đầu trang và chân trang
catalog\tColumn Break\tNgắt cột
catalog\tColumn Selection\tChọn theo cột
catalog\tColumn Width\tĐộ rộng cột
catalog\tCombine\tKết hợp
catalog\tCompress Pictures\tNén ảnh
catalog\tConversions\tChuyển đổi
catalog\tConvert Text to Table\tChuyển văn bản thành bảng
catalog\tCopy Formatting\tSao chép định dạng
catalog\tCreate a Style\tTạo kiểu
catalog\tCreate Link\tTạo liên kết
catalog\tCrop\tCắt xén
catalog\tCustomize\tTùy chỉnh
catalog\tCustomize Keyboard\tTùy chỉnh bàn phím
catalog\tCustomize Ribbon\tTùy chỉnh dải lệnh
catalog\tDefine New Bullet\tĐịnh nghĩa dấu đầu dòng mới
catalog\tDefine New Multilevel List\tĐịnh nghĩa danh sách nhiều cấp mới
catalog\tDefine New Number Format\tĐịnh nghĩa định dạng số mới
catalog\tDelete Next Word\tXoá từ sau
catalog\tDelete Previous Word\tXoá từ trước
catalog\tDelete Style\tXoá kiểu
catalog\tDelete Table Style\tXoá kiểu bảng
catalog\tDifferent First Page\tTrang đầu khác
catalog\tDifferent Odd & Even\tChẵn lẻ khác nhau
catalog\tDistributed\tDàn đều
catalog\tDocument End\tCuối tài liệu
catalog\tDocument Property\tThuộc tính tài liệu
catalog\tDocument Start\tĐầu tài liệu
catalog\tDouble Underline\tGạch chân đôi
catalog\tDrawing Canvas\tKhung vẽ
catalog\tEdit Recipient List\tSửa danh sách người nhận
catalog\tEmboss\tChữ nổi
catalog\tEnclose Characters\tKý tự trong khung
catalog\tEncrypt with Password\tMã hoá bằng mật khẩu
catalog\tEngrave\tChữ chìm
catalog\tEquation\tPhương trình
catalog\tEquation Number (#)\tSố phương trình (#)
catalog\tEquation Options\tTùy chọn phương trình
catalog\tExcel Spreadsheet\tBảng tính Excel
catalog\tExport Image\tXuất ảnh
catalog\tExport PDF\tXuất PDF
catalog\tExtend Selection (F8)\tMở rộng vùng chọn (F8)
catalog\tField\tTrường
catalog\tFields\tCác trường
catalog\tFile\tTệp
catalog\tFind Next\tTìm tiếp
catalog\tFind Previous\tTìm ngược
catalog\tFinish & Merge\tHoàn tất & trộn
catalog\tFont Dialog\tHộp thoại phông chữ
catalog\tFont Size\tCỡ chữ
catalog\tFootnote Options\tTùy chọn cước chú
catalog\tFormat Page Numbers\tĐịnh dạng số trang
catalog\tFraction\tPhân số
catalog\tFunction\tHàm
catalog\tGet Add-ins\tLấy phần bổ trợ
catalog\tGo To\tĐi tới
catalog\tGo to Footer\tTới chân trang
catalog\tGo to Header\tTới đầu trang
catalog\tGreeting Line\tDòng chào
catalog\tHanging Indent\tThụt treo
catalog\tHeader from Top\tĐầu trang cách mép trên
catalog\tHeading 1\tĐầu mục 1
catalog\tHeading 2\tĐầu mục 2
catalog\tHeading 3\tĐầu mục 3
catalog\tHidden\tẨn
catalog\tHide Ink\tẨn nét mực
catalog\tHighlight Merge Fields\tTô sáng trường trộn
catalog\tImmersive Reader\tTrình đọc chuyên sâu
catalog\tIndent\tThụt lề
catalog\tInfo\tThông tin
catalog\tInk Equation\tPhương trình viết tay
catalog\tInk Replay\tPhát lại nét mực
catalog\tInk to Math\tMực sang toán
catalog\tInk to Shape\tMực sang hình
catalog\tInsert Above\tChèn phía trên
catalog\tInsert Caption\tChèn chú thích
catalog\tInsert Citation\tChèn trích dẫn
catalog\tInsert Footnote\tChèn cước chú
catalog\tInsert Merge Field\tChèn trường trộn
catalog\tInsert Table\tChèn bảng
catalog\tInspect Document\tKiểm tra tài liệu
catalog\tIntegral\tTích phân
catalog\tJustification\tCăn đều
catalog\tKeep Lines Together\tGiữ các dòng cùng trang
catalog\tKeep with Next\tGiữ với đoạn sau
catalog\tKeyboard\tBàn phím
catalog\tLarge Operator\tToán tử lớn
catalog\tLasso Select\tChọn vùng tự do
catalog\tLaTeX\tLaTeX
catalog\tLimit and Log\tGiới hạn và logarit
catalog\tLine Break\tNgắt dòng
catalog\tLine End\tCuối dòng
catalog\tLine Spacing\tGiãn dòng
catalog\tLine Start\tĐầu dòng
catalog\tLink to Previous\tLiên kết với phần trước
catalog\tManage Styles\tQuản lý kiểu
catalog\tMark Citation\tĐánh dấu trích dẫn
catalog\tMark Entry\tĐánh dấu mục
catalog\tMatrix\tMa trận
catalog\tMedia\tĐa phương tiện
catalog\tModify Style\tSửa kiểu
catalog\tModify Table Style\tSửa kiểu bảng
catalog\tNavigation\tĐiều hướng
catalog\tNew\tMới
catalog\tNew Comment\tNhận xét mới
catalog\tNew from Template\tMới từ mẫu
catalog\tNew Paragraph\tĐoạn mới
catalog\tNew Table Style\tKiểu bảng mới
catalog\tNew Window\tCửa sổ mới
catalog\tNext Section\tPhần sau
catalog\tNonbreaking Hyphen\tGạch nối không ngắt
catalog\tNonbreaking Space\tDấu cách không ngắt
catalog\tNormal\tBình thường
catalog\tNormal Text\tVăn bản thường
catalog\tOnline Pictures\tẢnh trực tuyến
catalog\tOnline Video\tVideo trực tuyến
catalog\tOperator\tToán tử
catalog\tOptional Hyphen\tGạch nối tùy chọn
catalog\tOptions\tTùy chọn
catalog\tOutline Level\tCấp dàn bài
catalog\tPage Borders\tViền trang
catalog\tPage Break Before\tNgắt trang trước
catalog\tPage Down\tTrang sau
catalog\tPage Setup Dialog\tHộp thoại thiết lập trang
catalog\tPage Up\tTrang trước
catalog\tParagraph Dialog\tHộp thoại đoạn văn
catalog\tParagraph Down\tĐoạn sau
catalog\tParagraph Up\tĐoạn trước
catalog\tPaste Formatting\tDán định dạng
catalog\tPaste Keep Text Only\tDán chỉ giữ văn bản
catalog\tPaste Merge Formatting\tDán hợp nhất định dạng
catalog\tPaste Special\tDán đặc biệt
catalog\tPens\tBút
catalog\tPhonetic Guide\tHướng dẫn phát âm
catalog\tPicture Border\tViền ảnh
catalog\tPrevious Section\tPhần trước
catalog\tPrint\tIn
catalog\tPrint Layout\tBố cục in
catalog\tProtect Document\tBảo vệ tài liệu
catalog\tProtection\tBảo vệ
catalog\tQuick Access\tTruy nhập nhanh
catalog\tQuick Tables\tBảng nhanh
catalog\tRadical\tCăn thức
catalog\tRead Aloud\tĐọc to
catalog\tRead Mode\tChế độ đọc
catalog\tRecord Macro\tGhi macro
catalog\tRecover Unsaved\tKhôi phục bản chưa lưu
catalog\tRedo\tLàm lại
catalog\tReject All\tTừ chối tất cả
catalog\tRemove Background\tXoá nền
catalog\tRemove Link\tBỏ liên kết
catalog\tRemove Space After\tBỏ khoảng sau
catalog\tRepeat\tLặp lại
catalog\tReplace All\tThay tất cả
catalog\tReply\tTrả lời
catalog\tResolve\tGiải quyết
catalog\tRestart Numbering\tĐánh số lại
catalog\tRestrict Editing\tHạn chế sửa
catalog\tRotation\tGóc xoay
catalog\tRow Height\tChiều cao hàng
catalog\tSave\tLưu
catalog\tSave As\tLưu thành
catalog\tSave as Template\tLưu làm mẫu
catalog\tScreenshot\tẢnh chụp màn hình
catalog\tScript\tChữ viết
catalog\tSelect Objects\tChọn đối tượng
catalog\tSelect Similar Formatting\tChọn định dạng tương tự
catalog\tSelect Word\tChọn từ
catalog\tSelection\tVùng chọn
catalog\tSet Numbering Value\tĐặt giá trị đánh số
catalog\tSet Proofing Language\tĐặt ngôn ngữ kiểm lỗi
catalog\tShare\tChia sẻ
catalog\tSharePoint\tSharePoint
catalog\tShow Comments\tHiện nhận xét
catalog\tShow Markup\tHiện đánh dấu
catalog\tShow/Hide Marks\tHiện/ẩn dấu định dạng
catalog\tSide to Side\tCạnh nhau
catalog\tSpacing\tKhoảng cách
catalog\tSpelling & Grammar\tChính tả & ngữ pháp
catalog\tStructure Commands\tLệnh cấu trúc
catalog\tStructures\tCấu trúc
catalog\tStyle\tKiểu
catalog\tStyle Inspector\tTrình xem kiểu
catalog\tStyle Set\tBộ kiểu
catalog\tStyles Gallery\tBộ sưu tập kiểu
catalog\tStyles Pane\tNgăn kiểu
catalog\tSwitch Modes\tChuyển chế độ
catalog\tSwitch Windows\tChuyển cửa sổ
catalog\tSynchronous Scrolling\tCuộn đồng bộ
catalog\tTab\tTab
catalog\tTabs\tĐiểm dừng tab
catalog\tTemplates\tMẫu
catalog\tTemplates and Add-ins\tMẫu và phần bổ trợ
catalog\tText Box\tHộp văn bản
catalog\tText Direction\tHướng chữ
catalog\tText Effects Outline\tViền hiệu ứng chữ
catalog\tText Effects Shadow\tBóng hiệu ứng chữ
catalog\tText from File\tVăn bản từ tệp
catalog\tToolbar\tThanh công cụ
catalog\tTools\tCông cụ
catalog\tTrack Changes\tTheo dõi thay đổi
catalog\tTrack Changes Options\tTùy chọn theo dõi thay đổi
catalog\tType Text\tNhập văn bản
catalog\tUndo\tHoàn tác
catalog\tUnicode\tUnicode
catalog\tUpdate Fields\tCập nhật trường
catalog\tUpdate Style to Match\tCập nhật kiểu cho khớp
catalog\tVersion History\tLịch sử phiên bản
catalog\tVertical Alignment\tCăn dọc
catalog\tView Side by Side\tXem cạnh nhau
catalog\tWeb Layout\tBố cục web
catalog\tWidow/Orphan Control\tKiểm soát dòng mồ côi
catalog\tWord Left\tTừ bên trái
catalog\tWord Right\tTừ bên phải
catalog\tWrap Text\tNgắt chữ
menu\tIn Line with Text\tCùng dòng với chữ
menu\tSquare\tVuông
menu\tTop and Bottom\tTrên và dưới
menu\tBehind Text\tSau chữ
menu\tIn Front of Text\tTrước chữ
menu\tSimple Markup\tĐánh dấu đơn giản
menu\tOriginal\tBản gốc
control\tHeader Row\tHàng tiêu đề
control\tBanded Rows\tHàng sọc
control\tFirst Column\tCột đầu tiên
chrome\tCollapse the Ribbon\tThu gọn dải băng
chrome\tCustomize Quick Access Toolbar\tTùy chỉnh thanh công cụ truy nhập nhanh
chrome\tExpand the Ribbon\tMở rộng dải băng
chrome\tMore\tXem thêm
chrome\tNot supported yet\tChưa hỗ trợ
chrome\tPage {n} of {total}\tTrang {n}/{total}
chrome\tQuick Access Toolbar\tThanh công cụ truy nhập nhanh
chrome\tReviewing\tXem lại
chrome\tScroll ribbon left\tCuộn dải băng sang trái
chrome\tScroll ribbon right\tCuộn dải băng sang phải
chrome\tSearch commands and help\tTìm lệnh và trợ giúp
chrome\tViewing\tChỉ xem
chrome\tZotero\tZotero
chrome\t{group} settings\tCài đặt {group}
chrome\t{n} words\t{n} từ
chrome\t{sel} of {n} words\t{sel}/{n} từ
chrome\tTitle\tTiêu đề
chrome\tRibbon\tDải lệnh
`;

const unescapeBreaks = (s) => s.split('\\n').join('\n');

export function buildMap(table) {
  const map = new Map();
  for (const line of table.split('\n')) {
    if (!line || line.startsWith('#')) continue;
    const cols = line.split('\t');
    const en = cols[1], vi = cols[2];
    if (en && vi) map.set(unescapeBreaks(en), unescapeBreaks(vi));
  }
  return map;
}

export const WC_VI = buildMap(vi_default);

export function wcT(text) {
  if (WC_VI.has(text)) return WC_VI.get(text);
  const t = unescapeBreaks(String(text));
  return WC_VI.has(t) ? WC_VI.get(t) : text;
}
