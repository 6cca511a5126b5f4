<?xml version='1.0' encoding='utf-8'?>
<TS version="2.1" language="zh_TW">
<context>
    <name>OutputMessages</name>
    <message>
        <source>“%1”就是要修复的受损文件，不能覆盖。请另选文件名。</source>
        <translation>“%1”就是要修復的受損檔案，不能覆蓋。請另選檔名。</translation>
    </message>
    <message>
        <source>“%1”不是普通文件（文件夹、管道或设备），不能覆盖。请另选文件名。</source>
        <translation>“%1”不是普通檔案（資料夾、管道或裝置），不能覆蓋。請另選檔名。</translation>
    </message>
    <message>
        <source>文件名“%1”太长。请另选较短的文件名。</source>
        <translation>檔名“%1”太長。請另選較短的檔名。</translation>
    </message>
    <message>
        <source>文件夹不存在：%1</source>
        <translation>資料夾不存在：%1</translation>
    </message>
    <message>
        <source>请指定目标文件名。</source>
        <translation>請指定目標檔名。</translation>
    </message>
    <message>
        <source>无法保存为“%1”。</source>
        <translation>無法儲存為“%1”。</translation>
    </message>
    <message>
        <source>磁盘空间不足</source>
        <translation>磁碟空間不足</translation>
    </message>
    <message>
        <source>没有写入该文件夹的权限</source>
        <translation>沒有寫入該資料夾的許可權</translation>
    </message>
    <message>
        <source>磁盘是只读的</source>
        <translation>磁碟是隻讀的</translation>
    </message>
    <message>
        <source>目标文件已存在</source>
        <translation>目標檔案已存在</translation>
    </message>
    <message>
        <source>文件名太长</source>
        <translation>檔名太長</translation>
    </message>
    <message>
        <source>文件夹不存在</source>
        <translation>資料夾不存在</translation>
    </message>
    <message>
        <source>磁盘读写错误</source>
        <translation>磁碟讀寫錯誤</translation>
    </message>
    <message>
        <source>写入失败（%1）</source>
        <translation>寫入失敗（%1）</translation>
    </message>
    <message>
        <source>无法保存文件“%1”：%2。没有留下不完整的文件。</source>
        <translation>無法儲存檔案“%1”：%2。沒有留下不完整的檔案。</translation>
    </message>
    <message>
        <source>临时文件夹空间不足，以下 %1 张图片未能保留：</source>
        <translation>臨時資料夾空間不足，以下 %1 張圖片未能保留：</translation>
    </message>
    <message>
        <source>
%1 图片，位于字节 %2</source>
        <translation>
%1 圖片，位於位元組 %2</translation>
    </message>
    <message>
        <source>
找到的 %1 张图片以原定的文件名保存在文件夹 %2 中。</source>
        <translation>
找到的 %1 張圖片以原定的檔名儲存在資料夾 %2 中。</translation>
    </message>
    <message>
        <source>有 %1 张图片未能保存，以原定的文件名保存在文件夹 %2 中。</source>
        <translation>有 %1 張圖片未能儲存，以原定的檔名儲存在資料夾 %2 中。</translation>
    </message>
    <message>
        <source>无法打开文件夹</source>
        <translation>無法開啟資料夾</translation>
    </message>
    <message>
        <source>无法打开“%1”</source>
        <translation>無法開啟“%1”</translation>
    </message>
    <message>
        <source>%1：没有找到可以打开它的程序。文件保存在文件夹 %2 中。</source>
        <translation>%1：沒有找到可以開啟它的程式。檔案儲存在資料夾 %2 中。</translation>
    </message>
</context>
<context>
    <name>TWizardSteps</name>
    <message>
        <source>请选择您要修复的Word文档。</source>
        <translation>請選擇您要修復的Word文件。</translation>
    </message>
    <message>
        <source>找不到您的文件。</source>
        <translation>找不到您的檔案。</translation>
    </message>
    <message>
        <source>前进 &gt;</source>
        <translation>前進 &gt;</translation>
    </message>
    <message>
        <source>您选择的是一个文件夹, 不是文件。请选择文件夹中的 Word 文档。</source>
        <translation>您選擇的是一個資料夾, 不是檔案。請選擇資料夾中的 Word 文件。</translation>
    </message>
    <message>
        <source>您选择的是管道或套接字, 不是文件, 无法读取。请选择 Word 文档。</source>
        <translation>您選擇的是管道或套接字, 不是檔案, 無法讀取。請選擇 Word 文件。</translation>
    </message>
    <message>
        <source>请点击“前进”按钮继续。</source>
        <translation>請點選“前進”按鈕繼續。</translation>
    </message>
    <message>
        <source>完成</source>
        <translation>完成</translation>
    </message>
    <message>
        <source>您选择的是字符设备, 不是文件或磁盘, 无法读取。请选择 Word 文档、磁盘映像或磁盘。</source>
        <translation>您選擇的是字元裝置, 不是檔案或磁碟, 無法讀取。請選擇 Word 文件、磁碟映像或磁碟。</translation>
    </message>
</context>
<context>
    <name>kessarin::TAboutBox</name>
    <message>
        <source>关于 Kessarin</source>
        <translation>關於 Kessarin</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>確定</translation>
    </message>
    <message>
        <source>专业修复受损的 Word 文档</source>
        <translation>專業修復受損的 Word 文件</translation>
    </message>
</context>
<context>
    <name>kessarin::TImageForm</name>
    <message>
        <source>Kessarin - 查看器</source>
        <translation>Kessarin - 檢視器</translation>
    </message>
    <message>
        <source>适合窗口</source>
        <translation>適合視窗</translation>
    </message>
    <message>
        <source>缩小大图片以适合窗口</source>
        <translation>縮小大圖片以適合視窗</translation>
    </message>
    <message>
        <source>内嵌的图片预览</source>
        <translation>內嵌的圖片預覽</translation>
    </message>
    <message>
        <source>无效或损坏的图片</source>
        <translation>無效或損壞的圖片</translation>
    </message>
    <message>
        <source>内嵌的图片</source>
        <translation>內嵌的圖片</translation>
    </message>
    <message>
        <source>注意: 内嵌的图片将被提取并分开保存 </source>
        <translation>注意: 內嵌的圖片將被提取並分開儲存 </translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>關閉</translation>
    </message>
    <message>
        <source>%1，%2，%3 × %4 像素</source>
        <translation>%1，%2，%3 × %4 畫素</translation>
    </message>
    <message>
        <source>图片 #%1</source>
        <translation>圖片 #%1</translation>
    </message>
</context>
<context>
    <name>kessarin::TMainForm</name>
    <message>
        <source>Word 文档 (*.doc);;所有文件 (*)</source>
        <translation>Word 文件 (*.doc);;所有檔案 (*)</translation>
    </message>
    <message>
        <source>Unicode (UTF-8)</source>
        <translation>Unicode (UTF-8)</translation>
    </message>
    <message>
        <source>简体中文 (GBK, 936)</source>
        <translation>簡體中文 (GBK, 936)</translation>
    </message>
    <message>
        <source>繁体中文 (Big5, 950)</source>
        <translation>繁體中文 (Big5, 950)</translation>
    </message>
    <message>
        <source>日文 (Shift-JIS, 932)</source>
        <translation>日文 (Shift-JIS, 932)</translation>
    </message>
    <message>
        <source>韩文 (949)</source>
        <translation>韓文 (949)</translation>
    </message>
    <message>
        <source>中欧 (1250)</source>
        <translation>中歐 (1250)</translation>
    </message>
    <message>
        <source>西里尔文 (1251)</source>
        <translation>西里爾文 (1251)</translation>
    </message>
    <message>
        <source>西欧 (1252)</source>
        <translation>西歐 (1252)</translation>
    </message>
    <message>
        <source>修复受损的 Microsoft Word 文档</source>
        <translation>修復受損的 Microsoft Word 文件</translation>
    </message>
    <message>
        <source>步骤 - 1</source>
        <translation>步驟 - 1</translation>
    </message>
    <message>
        <source>步骤 - 2</source>
        <translation>步驟 - 2</translation>
    </message>
    <message>
        <source>步骤 - 3</source>
        <translation>步驟 - 3</translation>
    </message>
    <message>
        <source>保存</source>
        <translation>儲存</translation>
    </message>
    <message>
        <source>&lt; 返回</source>
        <translation>&lt; 返回</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>關閉</translation>
    </message>
    <message>
        <source>文件(&amp;F)</source>
        <translation>檔案(&amp;F)</translation>
    </message>
    <message>
        <source>开始修复</source>
        <translation>開始修復</translation>
    </message>
    <message>
        <source>文本编码(&amp;E)</source>
        <translation>文字編碼(&amp;E)</translation>
    </message>
    <message>
        <source>%1 - 系统默认</source>
        <translation>%1 - 系統預設</translation>
    </message>
    <message>
        <source>退出 Kessarin</source>
        <translation>退出 Kessarin</translation>
    </message>
    <message>
        <source>帮助(&amp;H)</source>
        <translation>幫助(&amp;H)</translation>
    </message>
    <message>
        <source>关于</source>
        <translation>關於</translation>
    </message>
    <message>
        <source>确认要退出 Kessarin 吗？</source>
        <translation>確認要退出 Kessarin 嗎？</translation>
    </message>
    <message>
        <source>保存修复过的文件 ...</source>
        <translation>儲存修復過的檔案 ...</translation>
    </message>
    <message>
        <source>已取消。</source>
        <translation>已取消。</translation>
    </message>
    <message>
        <source>目标文件已存在，您要覆盖吗？</source>
        <translation>目標檔案已存在，您要覆蓋嗎？</translation>
    </message>
    <message>
        <source>保存失败。</source>
        <translation>儲存失敗。</translation>
    </message>
    <message>
        <source>已完成。</source>
        <translation>已完成。</translation>
    </message>
    <message>
        <source> (保存失败)</source>
        <translation> (儲存失敗)</translation>
    </message>
    <message>
        <source>文档修复完毕，您要打开吗？</source>
        <translation>文件修復完畢，您要開啟嗎？</translation>
    </message>
    <message>
        <source>受损文件所在的文件夹不能写入, 所以建议保存在 %1 中.</source>
        <translation>受損檔案所在的資料夾不能寫入, 所以建議儲存在 %1 中.</translation>
    </message>
    <message>
        <source>版本 2.20 (0720)</source>
        <translation>版本 2.20 (0720)</translation>
    </message>
    <message>
        <source>受损的 Word 文档的路径. 按 Enter 前进.</source>
        <translation>受損的 Word 文件的路徑. 按 Enter 前進.</translation>
    </message>
    <message>
        <source>浏览文件夹, 选择受损的 Word 文档.</source>
        <translation>瀏覽資料夾, 選擇受損的 Word 文件.</translation>
    </message>
    <message>
        <source>文档文本不是英文时选择: 查找 UTF-16 文本. 属于原始恢复.</source>
        <translation>文件文字不是英文時選擇: 查詢 UTF-16 文字. 屬於原始恢復.</translation>
    </message>
    <message>
        <source>同时找出文档中嵌入的图片.</source>
        <translation>同時找出文件中嵌入的圖片.</translation>
    </message>
    <message>
        <source>把整个文件当作文本: 找到更多内容, 也有更多乱码. 属于原始恢复.</source>
        <translation>把整個檔案當作文字: 找到更多內容, 也有更多亂碼. 屬於原始恢復.</translation>
    </message>
    <message>
        <source>按文档自身的结构读取文本. 建议首先使用.</source>
        <translation>按文件自身的結構讀取文字. 建議首先使用.</translation>
    </message>
    <message>
        <source>恢复的文本, 与将要保存的完全相同.</source>
        <translation>恢復的文字, 與將要儲存的完全相同.</translation>
    </message>
    <message>
        <source>打开图片查看器.</source>
        <translation>開啟圖片檢視器.</translation>
    </message>
    <message>
        <source>保存恢复的文本的文件名.</source>
        <translation>儲存恢復的文字的檔名.</translation>
    </message>
    <message>
        <source>浏览文件夹, 选择保存的文件名.</source>
        <translation>瀏覽資料夾, 選擇儲存的檔名.</translation>
    </message>
    <message>
        <source>已写入的文件.</source>
        <translation>已寫入的檔案.</translation>
    </message>
    <message>
        <source>打开保存文件的文件夹.</source>
        <translation>開啟儲存檔案的資料夾.</translation>
    </message>
    <message>
        <source>回到上一步.</source>
        <translation>回到上一步.</translation>
    </message>
    <message>
        <source>进入下一步.</source>
        <translation>進入下一步.</translation>
    </message>
    <message>
        <source>关闭 Kessarin.</source>
        <translation>關閉 Kessarin.</translation>
    </message>
    <message>
        <source>受损的文件</source>
        <translation>受損的檔案</translation>
    </message>
    <message>
        <source>预览修复的文件</source>
        <translation>預覽修復的檔案</translation>
    </message>
    <message>
        <source>目标文件名</source>
        <translation>目標檔名</translation>
    </message>
    <message>
        <source>最近的文件(&amp;R)</source>
        <translation>最近的檔案(&amp;R)</translation>
    </message>
    <message>
        <source>使用说明(&amp;M)</source>
        <translation>使用說明(&amp;M)</translation>
    </message>
    <message>
        <source>Kessarin 从受损的 Word 文档 (.doc) 中恢复文本和图片.

第 1 步: 选择受损的文档.
第 2 步: 选项.
  • 使用文档自身的结构恢复: 按文档的文件头和文本片段表读取全部文本, 保留所有字符. 建议首先使用.
  • 支持嵌入图片恢复: 同时找出文档中的图片.
  • 文档内容为非英语的其它语言: 原始恢复查找 UTF-16 文本.
  • 使用恢复文档检索模式: 原始恢复把整个文件当作文本, 找到更多内容, 也有更多乱码.
第 3 步: 预览恢复的文本; 按结构读出时显示其格式.
第 4 步: 保存. 按结构读出时, 文本文件旁边另存一份 Word 文档 (.docx). 不会在未经同意时覆盖任何文件.

文本不理想时: 先取消结构选项改用原始恢复, 再试检索模式; 中文等非英语文档在原始恢复时选择“非英语”选项. 文件在损坏的磁盘上时, 先用 kessarin-cli rescue 复制出来.</source>
        <translation>Kessarin 從受損的 Word 文件 (.doc) 中恢復文字和圖片.

第 1 步: 選擇受損的文件.
第 2 步: 選項.
  • 使用文件自身的結構恢復: 按文件的檔案頭和文字片段表讀取全部文字, 保留所有字元. 建議首先使用.
  • 支援嵌入圖片恢復: 同時找出文件中的圖片.
  • 文件內容為非英語的其它語言: 原始恢復查詢 UTF-16 文字.
  • 使用恢復文件檢索模式: 原始恢復把整個檔案當作文字, 找到更多內容, 也有更多亂碼.
第 3 步: 預覽恢復的文字; 按結構讀出時顯示其格式.
第 4 步: 儲存. 按結構讀出時, 文字檔案旁邊另存一份 Word 文件 (.docx). 不會在未經同意時覆蓋任何檔案.

文字不理想時: 先取消結構選項改用原始恢復, 再試檢索模式; 中文等非英語文件在原始恢復時選擇“非英語”選項. 檔案在損壞的磁碟上時, 先用 kessarin-cli rescue 複製出來.</translation>
    </message>
    <message>
        <source>修复的文档及其格式, 只读. 与将要保存的 Word 文档相同.</source>
        <translation>修復的文件及其格式, 只讀. 與將要儲存的 Word 文件相同.</translation>
    </message>
    <message>
        <source>在文本文件旁边另存一份带格式的 Word 文档 (.docx).</source>
        <translation>在文字檔案旁邊另存一份帶格式的 Word 文件 (.docx).</translation>
    </message>
    <message>
        <source>在每个文档的文本旁边保存它的图片.</source>
        <translation>在每個文件的文字旁邊儲存它的圖片.</translation>
    </message>
    <message>
        <source>无法搜索这个磁盘: %1</source>
        <translation>無法搜尋這個磁碟: %1</translation>
    </message>
    <message>
        <source>磁盘所在的文件夹不能写入, 所以建议保存在 %1 中.</source>
        <translation>磁碟所在的資料夾不能寫入, 所以建議儲存在 %1 中.</translation>
    </message>
    <message>
        <source>保存找到的文档 ...</source>
        <translation>儲存找到的文件 ...</translation>
    </message>
    <message>
        <source>文档已保存，您要打开保存它们的文件夹吗？</source>
        <translation>文件已儲存，您要開啟儲存它們的資料夾嗎？</translation>
    </message>
    <message>
        <source>磁盘上找到的 Word 文档. 勾选的文档会被保存; 选中一个即可预览.</source>
        <translation>磁碟上找到的 Word 文件. 勾選的文件會被儲存; 選中一個即可預覽.</translation>
    </message>
    <message>
        <source>找到的文档</source>
        <translation>找到的文件</translation>
    </message>
    <message>
        <source>Word 文档 (*.doc);;磁盘映像 (*.img *.dd *.raw *.bin);;所有文件 (*)</source>
        <translation>Word 文件 (*.doc);;磁碟映像 (*.img *.dd *.raw *.bin);;所有檔案 (*)</translation>
    </message>
</context>
<context>
    <name>kessarin::TOptionsPage</name>
    <message>
        <source>恢复选项</source>
        <translation>恢復選項</translation>
    </message>
    <message>
        <source>文档内容为非英语的其它语言</source>
        <translation>文件內容為非英語的其它語言</translation>
    </message>
    <message>
        <source>如果你的文档文本为非英文语言, 选择此设置. </source>
        <translation>如果你的文件文字為非英文語言, 選擇此設定. </translation>
    </message>
    <message>
        <source>支持嵌入图片恢复</source>
        <translation>支援嵌入圖片恢復</translation>
    </message>
    <message>
        <source>要恢复文档中的图片, 选择此设置.</source>
        <translation>要恢復文件中的圖片, 選擇此設定.</translation>
    </message>
    <message>
        <source>使用恢复文档检索模式</source>
        <translation>使用恢復文件檢索模式</translation>
    </message>
    <message>
        <source>仅在未使用此选项进行的尝试恢复,无法找到你需要的内容时使用此设置.此恢复方式可能会发现更多的内容,同时也有可能产生很多垃圾字符.此选项不建议在首次尝试恢复时使用. </source>
        <translation>僅在未使用此選項進行的嘗試恢復,無法找到你需要的內容時使用此設定.此恢復方式可能會發現更多的內容,同時也有可能產生很多垃圾字元.此選項不建議在首次嘗試恢復時使用. </translation>
    </message>
    <message>
        <source>使用文档自身的结构恢复 (建议首先使用)</source>
        <translation>使用文件自身的結構恢復 (建議首先使用)</translation>
    </message>
    <message>
        <source>按文档自身的文件头和文本片段表读取全部文本.</source>
        <translation>按文件自身的檔案頭和文字片段表讀取全部文字.</translation>
    </message>
    <message>
        <source>第 1 和第 3 项属于原始恢复, 使用文档结构时不起作用.</source>
        <translation>第 1 和第 3 項屬於原始恢復, 使用文件結構時不起作用.</translation>
    </message>
    <message>
        <source>这是磁盘或磁盘映像: 将搜索其中的每个 Word 文档, 并按各自的结构读取. 以上选项只用于单个文档.</source>
        <translation>這是磁碟或磁碟映像: 將搜尋其中的每個 Word 文件, 並按各自的結構讀取. 以上選項只用於單個文件.</translation>
    </message>
</context>
<context>
    <name>kessarin::TPreviewPage</name>
    <message>
        <source>预览修复的文件</source>
        <translation>預覽修復的檔案</translation>
    </message>
    <message>
        <source>预览图片</source>
        <translation>預覽圖片</translation>
    </message>
    <message>
        <source>文档含有非英语的文本, 只恢复了其中的英文字母. 返回第 2 步并选择“文档内容为非英语的其它语言”.</source>
        <translation>文件含有非英語的文字, 只恢復了其中的英文字母. 返回第 2 步並選擇“文件內容為非英語的其它語言”.</translation>
    </message>
    <message>
        <source>修复已被停止, 没有恢复任何文本.</source>
        <translation>修復已被停止, 沒有恢復任何文字.</translation>
    </message>
    <message>
        <source>无法读取受损的文件, 没有恢复任何文本.</source>
        <translation>無法讀取受損的檔案, 沒有恢復任何文字.</translation>
    </message>
    <message>
        <source>无法读取受损的文件, 没有恢复任何文本: %1</source>
        <translation>無法讀取受損的檔案, 沒有恢復任何文字: %1</translation>
    </message>
    <message>
        <source>无法分析文档, 没有恢复任何文本: %1</source>
        <translation>無法分析文件, 沒有恢復任何文字: %1</translation>
    </message>
    <message>
        <source>在这个文件中没有找到文本.</source>
        <translation>在這個檔案中沒有找到文字.</translation>
    </message>
    <message>
        <source>返回第 2 步, 再点击“前进”重新开始修复.</source>
        <translation>返回第 2 步, 再點選“前進”重新開始修復.</translation>
    </message>
    <message>
        <source>请确认文件仍在原处并且可以读取. 如果它在损坏的磁盘上, 先用 kessarin-cli rescue 把它复制到另一个磁盘, 再修复这份副本.</source>
        <translation>請確認檔案仍在原處並且可以讀取. 如果它在損壞的磁碟上, 先用 kessarin-cli rescue 把它複製到另一個磁碟, 再修復這份副本.</translation>
    </message>
    <message>
        <source>如果文本是乱码或缺少内容, 返回第 2 步并选择“使用文档自身的结构恢复”.</source>
        <translation>如果文字是亂碼或缺少內容, 返回第 2 步並選擇“使用文件自身的結構恢復”.</translation>
    </message>
    <message>
        <source>如果缺少所需内容, 返回第 2 步, 取消“使用文档自身的结构恢复”改用原始恢复; 仍然找不到时, 再启用文档恢复检索模式.</source>
        <translation>如果缺少所需內容, 返回第 2 步, 取消“使用文件自身的結構恢復”改用原始恢復; 仍然找不到時, 再啟用文件恢復檢索模式.</translation>
    </message>
    <message>
        <source>共找到 %1 张嵌入的图片</source>
        <translation>共找到 %1 張嵌入的圖片</translation>
    </message>
    <message>
        <source>名称</source>
        <translation>名稱</translation>
    </message>
    <message>
        <source>开头的文字</source>
        <translation>開頭的文字</translation>
    </message>
    <message>
        <source>状态</source>
        <translation>狀態</translation>
    </message>
    <message>
        <source>不完整, 只有文本</source>
        <translation>不完整, 只有文字</translation>
    </message>
    <message>
        <source>容器已丢失, 只有文本</source>
        <translation>容器已遺失, 只有文字</translation>
    </message>
    <message>
        <source>完整, 由 %1 段拼合</source>
        <translation>完整, 由 %1 段拼合</translation>
    </message>
    <message>
        <source>完整</source>
        <translation>完整</translation>
    </message>
    <message>
        <source>搜索已被停止, 停止前没有找到 Word 文档.</source>
        <translation>搜尋已被停止, 停止前沒有找到 Word 文件.</translation>
    </message>
    <message>
        <source>在这个磁盘上没有找到 Word 文档.</source>
        <translation>在這個磁碟上沒有找到 Word 文件.</translation>
    </message>
    <message>
        <source>搜索已被停止: 只列出停止前找到的文档. 勾选要保存的文档, 然后点击“前进”.</source>
        <translation>搜尋已被停止: 只列出停止前找到的文件. 勾選要儲存的文件, 然後點選“前進”.</translation>
    </message>
    <message>
        <source>勾选要保存的文档, 然后点击“前进”. 选中一个文档即可预览它的文本.</source>
        <translation>勾選要儲存的文件, 然後點選“前進”. 選中一個文件即可預覽它的文字.</translation>
    </message>
</context>
<context>
    <name>kessarin::TSavePage</name>
    <message>
        <source>请指定目标文件名:</source>
        <translation>請指定目標檔名:</translation>
    </message>
    <message>
        <source>点击浏览并指定文件名保存</source>
        <translation>點選瀏覽並指定檔名儲存</translation>
    </message>
    <message>
        <source>打开所在文件夹</source>
        <translation>開啟所在資料夾</translation>
    </message>
    <message>
        <source>同时保存 Word 文档 (.docx)</source>
        <translation>同時儲存 Word 文件 (.docx)</translation>
    </message>
    <message>
        <source>同时保存文档中的图片</source>
        <translation>同時儲存文件中的圖片</translation>
    </message>
    <message>
        <source>请指定保存所选文档的文件夹:</source>
        <translation>請指定儲存所選文件的資料夾:</translation>
    </message>
    <message>
        <source>点击浏览并指定保存文档的文件夹</source>
        <translation>點選瀏覽並指定儲存文件的資料夾</translation>
    </message>
</context>
<context>
    <name>kessarin::TSourcePage</name>
    <message>
        <source>选择要修复的受损 Word 文档</source>
        <translation>選擇要修復的受損 Word 文件</translation>
    </message>
    <message>
        <source>点击浏览按钮查找要修复的文件</source>
        <translation>點選瀏覽按鈕查詢要修復的檔案</translation>
    </message>
    <message>
        <source>支持 MS Word 6.0, Word95/97, Word2000, Word XP/2003</source>
        <translation>支援 MS Word 6.0, Word95/97, Word2000, Word XP/2003</translation>
    </message>
</context>
<context>
    <name>kessarin::TStatusForm</name>
    <message>
        <source>文档修复状态</source>
        <translation>文件修復狀態</translation>
    </message>
    <message>
        <source>文档修复</source>
        <translation>文件修復</translation>
    </message>
    <message>
        <source>1. 读取文档文件到内存中</source>
        <translation>1. 讀取文件檔案到記憶體中</translation>
    </message>
    <message>
        <source>2. 分析文档的结构和问题</source>
        <translation>2. 分析文件的結構和問題</translation>
    </message>
    <message>
        <source>3. 恢复并回收文档内容</source>
        <translation>3. 恢復並回收文件內容</translation>
    </message>
    <message>
        <source>4. 完成. 按下 [确定] 预览被恢复的文档</source>
        <translation>4. 完成. 按下 [確定] 預覽被恢復的文件</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>停止</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>確定</translation>
    </message>
    <message>
        <source>搜索磁盘中的文档</source>
        <translation>搜尋磁碟中的文件</translation>
    </message>
    <message>
        <source>搜索 Word 文档</source>
        <translation>搜尋 Word 文件</translation>
    </message>
    <message>
        <source>1. 搜索磁盘中的每个 Word 文档</source>
        <translation>1. 搜尋磁碟中的每個 Word 文件</translation>
    </message>
    <message>
        <source>2. 按各自的结构读取找到的文档</source>
        <translation>2. 按各自的結構讀取找到的文件</translation>
    </message>
    <message>
        <source>3. 列出找到的文档</source>
        <translation>3. 列出找到的文件</translation>
    </message>
    <message>
        <source>4. 完成. 按下 [确定] 查看找到的文档</source>
        <translation>4. 完成. 按下 [確定] 檢視找到的文件</translation>
    </message>
    <message>
        <source>剩余时间未知</source>
        <translation>剩餘時間未知</translation>
    </message>
    <message>
        <source>剩余 %1:%2</source>
        <translation>剩餘 %1:%2</translation>
    </message>
    <message>
        <source>已搜索 %1 / %2 MB, 找到的文档: %3, %4</source>
        <translation>已搜尋 %1 / %2 MB, 找到的文件: %3, %4</translation>
    </message>
</context>
<context>
    <name>kessarin::TTextPreview</name>
    <message>
        <source>查找:</source>
        <translation>查詢:</translation>
    </message>
    <message>
        <source>找不到“%1”.</source>
        <translation>找不到“%1”.</translation>
    </message>
</context>
<context>
    <name>kessarin::artwork</name>
    <message>
        <source>Word 文档修复</source>
        <translation>Word 文件修復</translation>
    </message>
</context>
</TS>