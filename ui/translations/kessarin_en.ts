<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>OutputMessages</name>
    <message>
        <source>“%1”就是要修复的受损文件，不能覆盖。请另选文件名。</source>
        <translation>“%1” is the damaged file being repaired and cannot be replaced. Please choose another name.</translation>
    </message>
    <message>
        <source>“%1”不是普通文件（文件夹、管道或设备），不能覆盖。请另选文件名。</source>
        <translation>“%1” is not a regular file (a folder, a pipe or a device) and cannot be replaced. Please choose another name.</translation>
    </message>
    <message>
        <source>文件名“%1”太长。请另选较短的文件名。</source>
        <translation>The name “%1” is too long. Please choose a shorter name.</translation>
    </message>
    <message>
        <source>文件夹不存在：%1</source>
        <translation>The folder does not exist: %1</translation>
    </message>
    <message>
        <source>请指定目标文件名。</source>
        <translation>Please name the target file.</translation>
    </message>
    <message>
        <source>无法保存为“%1”。</source>
        <translation>Cannot save as “%1”.</translation>
    </message>
    <message>
        <source>磁盘空间不足</source>
        <translation>the disk is full</translation>
    </message>
    <message>
        <source>没有写入该文件夹的权限</source>
        <translation>no permission to write into the folder</translation>
    </message>
    <message>
        <source>磁盘是只读的</source>
        <translation>the disk is read-only</translation>
    </message>
    <message>
        <source>目标文件已存在</source>
        <translation>the target file already exists</translation>
    </message>
    <message>
        <source>文件名太长</source>
        <translation>the name is too long</translation>
    </message>
    <message>
        <source>文件夹不存在</source>
        <translation>the folder does not exist</translation>
    </message>
    <message>
        <source>磁盘读写错误</source>
        <translation>a disk read or write error</translation>
    </message>
    <message>
        <source>写入失败（%1）</source>
        <translation>writing failed (%1)</translation>
    </message>
    <message>
        <source>无法保存文件“%1”：%2。没有留下不完整的文件。</source>
        <translation>Could not save “%1”: %2. No incomplete file was left behind.</translation>
    </message>
    <message>
        <source>临时文件夹空间不足，以下 %1 张图片未能保留：</source>
        <translation>The temporary folder is full; these %1 pictures could not be kept:</translation>
    </message>
    <message>
        <source>
%1 图片，位于字节 %2</source>
        <translation>
%1 picture at byte %2</translation>
    </message>
    <message>
        <source>
找到的 %1 张图片以原定的文件名保存在文件夹 %2 中。</source>
        <translation>
The %1 pictures found wait under their own names in the folder %2.</translation>
    </message>
    <message>
        <source>有 %1 张图片未能保存，以原定的文件名保存在文件夹 %2 中。</source>
        <translation>%1 pictures could not be saved; they wait under their own names in the folder %2.</translation>
    </message>
    <message>
        <source>无法打开文件夹</source>
        <translation>Cannot open the folder</translation>
    </message>
    <message>
        <source>无法打开“%1”</source>
        <translation>Cannot open “%1”</translation>
    </message>
    <message>
        <source>%1：没有找到可以打开它的程序。文件保存在文件夹 %2 中。</source>
        <translation>%1: no program was found to open it. The files are in the folder %2.</translation>
    </message>
</context>
<context>
    <name>TWizardSteps</name>
    <message>
        <source>请选择您要修复的Word文档。</source>
        <translation>Please choose the Word document you want to repair.</translation>
    </message>
    <message>
        <source>找不到您的文件。</source>
        <translation>Your file cannot be found.</translation>
    </message>
    <message>
        <source>前进 &gt;</source>
        <translation>Next &gt;</translation>
    </message>
    <message>
        <source>您选择的是一个文件夹, 不是文件。请选择文件夹中的 Word 文档。</source>
        <translation>This is a folder, not a file. Please choose a Word document inside it.</translation>
    </message>
    <message>
        <source>您选择的是管道或套接字, 不是文件, 无法读取。请选择 Word 文档。</source>
        <translation>This is a pipe or a socket, not a file, and cannot be read. Please choose a Word document.</translation>
    </message>
    <message>
        <source>请点击“前进”按钮继续。</source>
        <translation>Please click the Next button to proceed.</translation>
    </message>
    <message>
        <source>完成</source>
        <translation>Finish</translation>
    </message>
    <message>
        <source>您选择的是字符设备, 不是文件或磁盘, 无法读取。请选择 Word 文档、磁盘映像或磁盘。</source>
        <translation>You chose a character device, not a file or a disk; it cannot be read. Please choose a Word document, a disk image or a disk.</translation>
    </message>
</context>
<context>
    <name>kessarin::TAboutBox</name>
    <message>
        <source>关于 Kessarin</source>
        <translation>About Kessarin</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>专业修复受损的 Word 文档</source>
        <translation>Professional repair of damaged Word documents</translation>
    </message>
</context>
<context>
    <name>kessarin::TImageForm</name>
    <message>
        <source>Kessarin - 查看器</source>
        <translation>Kessarin - Viewer</translation>
    </message>
    <message>
        <source>适合窗口</source>
        <translation>Fit</translation>
    </message>
    <message>
        <source>缩小大图片以适合窗口</source>
        <translation>Shrink large pictures to fit the window</translation>
    </message>
    <message>
        <source>内嵌的图片预览</source>
        <translation>Preview of embedded pictures</translation>
    </message>
    <message>
        <source>无效或损坏的图片</source>
        <translation>Invalid or damaged picture</translation>
    </message>
    <message>
        <source>内嵌的图片</source>
        <translation>Embedded pictures</translation>
    </message>
    <message>
        <source>注意: 内嵌的图片将被提取并分开保存 </source>
        <translation>Note: embedded pictures are extracted and saved separately </translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>%1，%2，%3 × %4 像素</source>
        <translation>%1, %2, %3 × %4 pixels</translation>
    </message>
    <message>
        <source>图片 #%1</source>
        <translation>Image #%1</translation>
    </message>
</context>
<context>
    <name>kessarin::TMainForm</name>
    <message>
        <source>Word 文档 (*.doc);;所有文件 (*)</source>
        <translation>Word documents (*.doc);;All files (*)</translation>
    </message>
    <message>
        <source>Unicode (UTF-8)</source>
        <translation>Unicode (UTF-8)</translation>
    </message>
    <message>
        <source>简体中文 (GBK, 936)</source>
        <translation>Chinese Simplified (GBK, 936)</translation>
    </message>
    <message>
        <source>繁体中文 (Big5, 950)</source>
        <translation>Chinese Traditional (Big5, 950)</translation>
    </message>
    <message>
        <source>日文 (Shift-JIS, 932)</source>
        <translation>Japanese (Shift-JIS, 932)</translation>
    </message>
    <message>
        <source>韩文 (949)</source>
        <translation>Korean (949)</translation>
    </message>
    <message>
        <source>中欧 (1250)</source>
        <translation>Central European (1250)</translation>
    </message>
    <message>
        <source>西里尔文 (1251)</source>
        <translation>Cyrillic (1251)</translation>
    </message>
    <message>
        <source>西欧 (1252)</source>
        <translation>Western European (1252)</translation>
    </message>
    <message>
        <source>修复受损的 Microsoft Word 文档</source>
        <translation>Repair damaged Microsoft Word documents</translation>
    </message>
    <message>
        <source>步骤 - 1</source>
        <translation>Step - 1</translation>
    </message>
    <message>
        <source>步骤 - 2</source>
        <translation>Step - 2</translation>
    </message>
    <message>
        <source>步骤 - 3</source>
        <translation>Step - 3</translation>
    </message>
    <message>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>&lt; 返回</source>
        <translation>&lt; Back</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>文件(&amp;F)</source>
        <translation>&amp;File</translation>
    </message>
    <message>
        <source>开始修复</source>
        <translation>Start repair</translation>
    </message>
    <message>
        <source>文本编码(&amp;E)</source>
        <translation>Text &amp;encoding</translation>
    </message>
    <message>
        <source>%1 - 系统默认</source>
        <translation>%1 - system default</translation>
    </message>
    <message>
        <source>退出 Kessarin</source>
        <translation>Exit Kessarin</translation>
    </message>
    <message>
        <source>帮助(&amp;H)</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <source>关于</source>
        <translation>About</translation>
    </message>
    <message>
        <source>确认要退出 Kessarin 吗？</source>
        <translation>Do you really want to exit Kessarin?</translation>
    </message>
    <message>
        <source>保存修复过的文件 ...</source>
        <translation>Saving the repaired file ...</translation>
    </message>
    <message>
        <source>已取消。</source>
        <translation>Cancelled.</translation>
    </message>
    <message>
        <source>目标文件已存在，您要覆盖吗？</source>
        <translation>The target file already exists. Do you want to replace it?</translation>
    </message>
    <message>
        <source>保存失败。</source>
        <translation>Saving failed.</translation>
    </message>
    <message>
        <source>已完成。</source>
        <translation>Done.</translation>
    </message>
    <message>
        <source> (保存失败)</source>
        <translation> (not saved)</translation>
    </message>
    <message>
        <source>文档修复完毕，您要打开吗？</source>
        <translation>The document has been repaired. Do you want to open it?</translation>
    </message>
    <message>
        <source>受损文件所在的文件夹不能写入, 所以建议保存在 %1 中.</source>
        <translation>The damaged file&apos;s folder cannot be written, so the file is proposed in %1.</translation>
    </message>
    <message>
        <source>版本 2.20 (0720)</source>
        <translation>Version 2.20 Build 0720</translation>
    </message>
    <message>
        <source>受损的 Word 文档的路径. 按 Enter 前进.</source>
        <translation>The path of the damaged Word document. Press Enter to go on.</translation>
    </message>
    <message>
        <source>浏览文件夹, 选择受损的 Word 文档.</source>
        <translation>Browse the folders for the damaged Word document.</translation>
    </message>
    <message>
        <source>文档文本不是英文时选择: 查找 UTF-16 文本. 属于原始恢复.</source>
        <translation>Choose it when the document&apos;s text is not English: UTF-16 text is looked for. Part of the raw salvage.</translation>
    </message>
    <message>
        <source>同时找出文档中嵌入的图片.</source>
        <translation>Find the pictures embedded in the document too.</translation>
    </message>
    <message>
        <source>把整个文件当作文本: 找到更多内容, 也有更多乱码. 属于原始恢复.</source>
        <translation>Take the whole file as text: finds more, with more garbage. Part of the raw salvage.</translation>
    </message>
    <message>
        <source>按文档自身的结构读取文本. 建议首先使用.</source>
        <translation>Read the text as the document&apos;s own structure describes it. Recommended first.</translation>
    </message>
    <message>
        <source>恢复的文本, 与将要保存的完全相同.</source>
        <translation>The recovered text, exactly as it will be saved.</translation>
    </message>
    <message>
        <source>打开图片查看器.</source>
        <translation>Open the picture viewer.</translation>
    </message>
    <message>
        <source>保存恢复的文本的文件名.</source>
        <translation>The name to save the recovered text under.</translation>
    </message>
    <message>
        <source>浏览文件夹, 选择保存的文件名.</source>
        <translation>Browse the folders for the name to save under.</translation>
    </message>
    <message>
        <source>已写入的文件.</source>
        <translation>The files written.</translation>
    </message>
    <message>
        <source>打开保存文件的文件夹.</source>
        <translation>Open the folder that holds the saved files.</translation>
    </message>
    <message>
        <source>回到上一步.</source>
        <translation>Go back one step.</translation>
    </message>
    <message>
        <source>进入下一步.</source>
        <translation>Go on to the next step.</translation>
    </message>
    <message>
        <source>关闭 Kessarin.</source>
        <translation>Close Kessarin.</translation>
    </message>
    <message>
        <source>受损的文件</source>
        <translation>Damaged file</translation>
    </message>
    <message>
        <source>预览修复的文件</source>
        <translation>Preview of the repaired file</translation>
    </message>
    <message>
        <source>目标文件名</source>
        <translation>Target file name</translation>
    </message>
    <message>
        <source>最近的文件(&amp;R)</source>
        <translation>&amp;Recent files</translation>
    </message>
    <message>
        <source>使用说明(&amp;M)</source>
        <translation>&amp;Manual</translation>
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
        <translation>Kessarin recovers the text and the pictures of damaged Word documents (.doc).

Step 1: choose the damaged document.
Step 2: the options.
  • Use the document&apos;s own structure: reads the whole text through the document&apos;s header and piece table, keeping every character. Recommended first.
  • Recover embedded pictures: finds the document&apos;s pictures too.
  • The document&apos;s text is in a language other than English: the raw salvage looks for UTF-16 text.
  • The search mode: the raw salvage takes the whole file as text; it finds more, with more garbage.
Step 3: preview the recovered text; with its formatting where the structure was read.
Step 4: save. Where the structure was read, a Word document (.docx) is saved beside the text file. No file is replaced without your consent.

When the text is poor: untick the structure option for the raw salvage, then try the search mode; for Chinese and other languages but English, tick the &quot;not English&quot; option in the raw salvage. When the file is on a failing disk, copy it off first with kessarin-cli rescue.</translation>
    </message>
    <message>
        <source>修复的文档及其格式, 只读. 与将要保存的 Word 文档相同.</source>
        <translation>The repaired document with its formatting, read-only. The same as the Word document to be saved.</translation>
    </message>
    <message>
        <source>在文本文件旁边另存一份带格式的 Word 文档 (.docx).</source>
        <translation>Also save a Word document (.docx) with the formatting, beside the text file.</translation>
    </message>
    <message>
        <source>在每个文档的文本旁边保存它的图片.</source>
        <translation>Save each document's pictures beside its text.</translation>
    </message>
    <message>
        <source>无法搜索这个磁盘: %1</source>
        <translation>The disk could not be searched: %1</translation>
    </message>
    <message>
        <source>磁盘所在的文件夹不能写入, 所以建议保存在 %1 中.</source>
        <translation>The disk&apos;s folder cannot be written, so the documents are proposed in %1.</translation>
    </message>
    <message>
        <source>保存找到的文档 ...</source>
        <translation>Saving the documents found ...</translation>
    </message>
    <message>
        <source>文档已保存，您要打开保存它们的文件夹吗？</source>
        <translation>The documents have been saved. Open the folder that holds them?</translation>
    </message>
    <message>
        <source>磁盘上找到的 Word 文档. 勾选的文档会被保存; 选中一个即可预览.</source>
        <translation>The Word documents found on the disk. The ticked ones are saved; select one to preview it.</translation>
    </message>
    <message>
        <source>找到的文档</source>
        <translation>Documents found</translation>
    </message>
    <message>
        <source>Word 文档 (*.doc);;磁盘映像 (*.img *.dd *.raw *.bin);;所有文件 (*)</source>
        <translation>Word documents (*.doc);;Disk images (*.img *.dd *.raw *.bin);;All files (*)</translation>
    </message>
</context>
<context>
    <name>kessarin::TOptionsPage</name>
    <message>
        <source>恢复选项</source>
        <translation>Recovery options</translation>
    </message>
    <message>
        <source>文档内容为非英语的其它语言</source>
        <translation>The document&apos;s text is in a language other than English</translation>
    </message>
    <message>
        <source>如果你的文档文本为非英文语言, 选择此设置. </source>
        <translation>Choose this if your document&apos;s text is not English. </translation>
    </message>
    <message>
        <source>支持嵌入图片恢复</source>
        <translation>Recover embedded pictures</translation>
    </message>
    <message>
        <source>要恢复文档中的图片, 选择此设置.</source>
        <translation>Choose this to recover the document&apos;s pictures.</translation>
    </message>
    <message>
        <source>使用恢复文档检索模式</source>
        <translation>Use the document recovery search mode</translation>
    </message>
    <message>
        <source>仅在未使用此选项进行的尝试恢复,无法找到你需要的内容时使用此设置.此恢复方式可能会发现更多的内容,同时也有可能产生很多垃圾字符.此选项不建议在首次尝试恢复时使用. </source>
        <translation>Use this only when a recovery without it did not find what you need. It may find more content, but may also produce many garbage characters. Not advised for a first attempt. </translation>
    </message>
    <message>
        <source>使用文档自身的结构恢复 (建议首先使用)</source>
        <translation>Use the document&apos;s own structure (recommended first)</translation>
    </message>
    <message>
        <source>按文档自身的文件头和文本片段表读取全部文本.</source>
        <translation>Reads all the text as the document&apos;s header describes it.</translation>
    </message>
    <message>
        <source>第 1 和第 3 项属于原始恢复, 使用文档结构时不起作用.</source>
        <translation>The first and third options belong to the raw salvage; they do not apply while the structure is read.</translation>
    </message>
    <message>
        <source>这是磁盘或磁盘映像: 将搜索其中的每个 Word 文档, 并按各自的结构读取. 以上选项只用于单个文档.</source>
        <translation>This is a disk or a disk image: every Word document on it is searched for and read through its own structure. The options above are for a single document.</translation>
    </message>
</context>
<context>
    <name>kessarin::TPreviewPage</name>
    <message>
        <source>预览修复的文件</source>
        <translation>Preview of the repaired file</translation>
    </message>
    <message>
        <source>预览图片</source>
        <translation>Preview pictures</translation>
    </message>
    <message>
        <source>文档含有非英语的文本, 只恢复了其中的英文字母. 返回第 2 步并选择“文档内容为非英语的其它语言”.</source>
        <translation>The document holds text in a language other than English; only its English letters were recovered. Go back to step 2 and choose “The document&apos;s text is in a language other than English”.</translation>
    </message>
    <message>
        <source>修复已被停止, 没有恢复任何文本.</source>
        <translation>The repair was stopped; no text was recovered.</translation>
    </message>
    <message>
        <source>无法读取受损的文件, 没有恢复任何文本.</source>
        <translation>The damaged file could not be read; no text was recovered.</translation>
    </message>
    <message>
        <source>无法读取受损的文件, 没有恢复任何文本: %1</source>
        <translation>The damaged file could not be read; no text was recovered: %1</translation>
    </message>
    <message>
        <source>无法分析文档, 没有恢复任何文本: %1</source>
        <translation>The document could not be analysed; no text was recovered: %1</translation>
    </message>
    <message>
        <source>在这个文件中没有找到文本.</source>
        <translation>No text was found in this file.</translation>
    </message>
    <message>
        <source>返回第 2 步, 再点击“前进”重新开始修复.</source>
        <translation>Go back to step 2 and click Next to start the recovery again.</translation>
    </message>
    <message>
        <source>请确认文件仍在原处并且可以读取. 如果它在损坏的磁盘上, 先用 kessarin-cli rescue 把它复制到另一个磁盘, 再修复这份副本.</source>
        <translation>Make sure the file is still there and can be read. If it is on a failing disk, first copy it to another disk with kessarin-cli rescue, then repair the copy.</translation>
    </message>
    <message>
        <source>如果文本是乱码或缺少内容, 返回第 2 步并选择“使用文档自身的结构恢复”.</source>
        <translation>If the text is garbled or incomplete, go back to step 2 and tick “Use the document&apos;s own structure”.</translation>
    </message>
    <message>
        <source>如果缺少所需内容, 返回第 2 步, 取消“使用文档自身的结构恢复”改用原始恢复; 仍然找不到时, 再启用文档恢复检索模式.</source>
        <translation>If something you need is missing, go back to step 2 and untick “Use the document&apos;s own structure” for the raw salvage; if it is still missing, turn on the search mode as well.</translation>
    </message>
    <message>
        <source>共找到 %1 张嵌入的图片</source>
        <translation>Total %1 Embedded Pictures Found</translation>
    </message>
    <message>
        <source>名称</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>开头的文字</source>
        <translation>First words</translation>
    </message>
    <message>
        <source>状态</source>
        <translation>State</translation>
    </message>
    <message>
        <source>不完整, 只有文本</source>
        <translation>incomplete, text only</translation>
    </message>
    <message>
        <source>容器已丢失, 只有文本</source>
        <translation>container lost, text only</translation>
    </message>
    <message>
        <source>完整, 由 %1 段拼合</source>
        <translation>complete, from %1 pieces</translation>
    </message>
    <message>
        <source>完整</source>
        <translation>complete</translation>
    </message>
    <message>
        <source>搜索已被停止, 停止前没有找到 Word 文档.</source>
        <translation>The search was stopped before it found a Word document.</translation>
    </message>
    <message>
        <source>在这个磁盘上没有找到 Word 文档.</source>
        <translation>No Word document was found on this disk.</translation>
    </message>
    <message>
        <source>搜索已被停止: 只列出停止前找到的文档. 勾选要保存的文档, 然后点击“前进”.</source>
        <translation>The search was stopped: only the documents found before it are listed. Tick the documents to save, then click Next.</translation>
    </message>
    <message>
        <source>勾选要保存的文档, 然后点击“前进”. 选中一个文档即可预览它的文本.</source>
        <translation>Tick the documents to save, then click Next. Select a document to preview its text.</translation>
    </message>
</context>
<context>
    <name>kessarin::TSavePage</name>
    <message>
        <source>请指定目标文件名:</source>
        <translation>Please name the target file:</translation>
    </message>
    <message>
        <source>点击浏览并指定文件名保存</source>
        <translation>Click to browse and name the file to save</translation>
    </message>
    <message>
        <source>打开所在文件夹</source>
        <translation>Open folder</translation>
    </message>
    <message>
        <source>同时保存 Word 文档 (.docx)</source>
        <translation>Also save a Word document (.docx)</translation>
    </message>
    <message>
        <source>同时保存文档中的图片</source>
        <translation>Also save the documents' pictures</translation>
    </message>
    <message>
        <source>请指定保存所选文档的文件夹:</source>
        <translation>Please name the folder for the documents chosen:</translation>
    </message>
    <message>
        <source>点击浏览并指定保存文档的文件夹</source>
        <translation>Click to browse for the folder to save the documents in</translation>
    </message>
</context>
<context>
    <name>kessarin::TSourcePage</name>
    <message>
        <source>选择要修复的受损 Word 文档</source>
        <translation>Choose the damaged Word document to repair</translation>
    </message>
    <message>
        <source>点击浏览按钮查找要修复的文件</source>
        <translation>Click the browse button to find the file to repair</translation>
    </message>
    <message>
        <source>支持 MS Word 6.0, Word95/97, Word2000, Word XP/2003</source>
        <translation>Supports MS Word 6.0, Word95/97, Word2000, Word XP/2003</translation>
    </message>
</context>
<context>
    <name>kessarin::TStatusForm</name>
    <message>
        <source>文档修复状态</source>
        <translation>Document repair status</translation>
    </message>
    <message>
        <source>文档修复</source>
        <translation>Document repair</translation>
    </message>
    <message>
        <source>1. 读取文档文件到内存中</source>
        <translation>1. Reading the document file into memory</translation>
    </message>
    <message>
        <source>2. 分析文档的结构和问题</source>
        <translation>2. Analysing the document&apos;s structure and problems</translation>
    </message>
    <message>
        <source>3. 恢复并回收文档内容</source>
        <translation>3. Recovering the document&apos;s content</translation>
    </message>
    <message>
        <source>4. 完成. 按下 [确定] 预览被恢复的文档</source>
        <translation>4. Done. Press [OK] to preview the repaired document</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>搜索磁盘中的文档</source>
        <translation>Searching a disk for documents</translation>
    </message>
    <message>
        <source>搜索 Word 文档</source>
        <translation>Searching for Word documents</translation>
    </message>
    <message>
        <source>1. 搜索磁盘中的每个 Word 文档</source>
        <translation>1. Search the disk for every Word document</translation>
    </message>
    <message>
        <source>2. 按各自的结构读取找到的文档</source>
        <translation>2. Read each document found through its structure</translation>
    </message>
    <message>
        <source>3. 列出找到的文档</source>
        <translation>3. List the documents found</translation>
    </message>
    <message>
        <source>4. 完成. 按下 [确定] 查看找到的文档</source>
        <translation>4. Done. Press [OK] to see the documents found</translation>
    </message>
    <message>
        <source>剩余时间未知</source>
        <translation>time left unknown</translation>
    </message>
    <message>
        <source>剩余 %1:%2</source>
        <translation>%1:%2 left</translation>
    </message>
    <message>
        <source>已搜索 %1 / %2 MB, 找到的文档: %3, %4</source>
        <translation>searched %1 of %2 MB, documents found: %3, %4</translation>
    </message>
</context>
<context>
    <name>kessarin::TTextPreview</name>
    <message>
        <source>查找:</source>
        <translation>Find:</translation>
    </message>
    <message>
        <source>找不到“%1”.</source>
        <translation>“%1” was not found.</translation>
    </message>
</context>
<context>
    <name>kessarin::artwork</name>
    <message>
        <source>Word 文档修复</source>
        <translation>Word document repair</translation>
    </message>
</context>
</TS>
