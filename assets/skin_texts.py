"""The texts of the updater in every shipped language, for Strings.xml and
for the words drawn into each language's skin pictures.

English is the program's built-in text (src/skin/texts.h) and goes into the
MAIN group of Strings.xml; every other language of languages.json gets a
LANG_<name> group.
Tooltips have no English here: Buttons.xml holds the English ones, and a
TIP_ key of a language replaces them for that language.
"""

NBSP = "\u00a0"  # French puts it before ":", "!" and inside guillemets

# Key, then the text per language. The status texts must fit the status
# line (33 to 412 px in the 15 px status font: Arial, for Japanese and
# Chinese a face with their letters), the caption its 160 px; the Windows
# test text_fit_test measures them with the window's own fonts.
TEXTS = {
    "TITLE": {
        "en": "Q7N0 FW Update", "de": "Q7N0 FW-Update", "fr": "Mise à jour FW Q7N0",
        "es": "Actualización FW Q7N0", "ja": "Q7N0 FW アップデート", "zh-Hans": "Q7N0 固件更新"},
    "STATUS_READY": {
        "en": "Click update to begin", "de": "Zum Starten auf „Aktualisieren“ klicken",
        "fr": f"Cliquez sur «{NBSP}Mettre à jour{NBSP}» pour commencer",
        "es": "Haga clic en «Actualizar» para empezar", "ja": "「更新」をクリックして開始します",
        "zh-Hans": "单击“更新”开始"},
    "STATUS_UPDATING": {
        "en": "Updating", "de": "Wird aktualisiert", "fr": "Mise à jour en cours", "es": "Actualizando",
        "ja": "更新しています", "zh-Hans": "正在更新"},
    "STATUS_FINISHED": {
        "en": "Finish!!!", "de": "Fertig!", "fr": f"Terminé{NBSP}!", "es": "¡Terminado!",
        "ja": "完了しました", "zh-Hans": "更新完成"},
    "STATUS_FAILED": {
        "en": "Update failed", "de": "Aktualisierung fehlgeschlagen", "fr": "Échec de la mise à jour",
        "es": "Error en la actualización", "ja": "更新に失敗しました", "zh-Hans": "更新失败"},
    "STATUS_BUSY": {
        "en": "Update in progress, please wait", "de": "Aktualisierung läuft, bitte warten",
        "fr": "Mise à jour en cours, veuillez patienter", "es": "Actualización en curso, espere",
        "ja": "更新中です。お待ちください", "zh-Hans": "正在更新，请稍候"},
    "STATUS_FIRMWARE_NOT_FOUND": {
        "en": "Firmware file not found", "de": "Firmwaredatei nicht gefunden",
        "fr": "Fichier du micrologiciel introuvable", "es": "No se encontró el archivo de firmware",
        "ja": "ファームウェア ファイルが見つかりません", "zh-Hans": "未找到固件文件"},
    "STATUS_FIRMWARE_DAMAGED": {
        "en": "Firmware file is damaged", "de": "Firmwaredatei ist beschädigt",
        "fr": "Fichier du micrologiciel endommagé", "es": "El archivo de firmware está dañado",
        "ja": "ファームウェア ファイルが破損しています", "zh-Hans": "固件文件已损坏"},
    "STATUS_FIRMWARE_TOO_LARGE": {
        "en": "Firmware file is too large", "de": "Firmwaredatei ist zu groß",
        "fr": "Fichier du micrologiciel trop volumineux", "es": "El archivo de firmware es demasiado grande",
        "ja": "ファームウェア ファイルが大きすぎます", "zh-Hans": "固件文件过大"},
    "STATUS_FIRMWARE_MISSING": {
        "en": "Firmware missing: click Update to restore",
        "de": "Firmware fehlt: „Aktualisieren“ stellt sie wieder her",
        "fr": f"Micrologiciel absent{NBSP}: cliquez sur «{NBSP}Mettre à jour{NBSP}»",
        "es": "Falta el firmware: haga clic en «Actualizar»",
        "ja": "ファームウェアがありません。「更新」で復元します", "zh-Hans": "固件缺失：单击“更新”恢复"},
    "FIRMWARE_LABEL": {
        "en": "FW_V10", "de": "FW_V10", "fr": "FW_V10", "es": "FW_V10", "ja": "FW_V10", "zh-Hans": "FW_V10"},
    "VERSION_CAPTION": {
        "en": "Q7N0 Current FW: V", "de": "Q7N0 aktuelle FW: V", "fr": f"Q7N0 FW actuel{NBSP}: V",
        "es": "Q7N0 FW actual: V", "ja": "Q7N0 現在のFW：V", "zh-Hans": "Q7N0 当前固件：V"},
    "WRONG_DEVICE": {
        "en": "Please plug in correct device model", "de": "Bitte schließen Sie das richtige Gerätemodell an",
        "fr": "Veuillez brancher le bon modèle d’appareil", "es": "Conecte el modelo de dispositivo correcto",
        "ja": "正しいモデルのデバイスを接続してください", "zh-Hans": "请连接正确型号的设备"},
    "NAME_UPDATE": {
        "en": "Update", "de": "Aktualisieren", "fr": "Mettre à jour", "es": "Actualizar", "ja": "更新",
        "zh-Hans": "更新"},
    "NAME_CANCEL": {
        "en": "Cancel", "de": "Abbrechen", "fr": "Annuler", "es": "Cancelar", "ja": "キャンセル",
        "zh-Hans": "取消"},
    "NAME_OFFSITE": {
        "en": "Visit website", "de": "Website", "fr": "Site web", "es": "Sitio web", "ja": "Web サイト",
        "zh-Hans": "访问网站"},
    "TIP_UPDATE": {
        "de": "Die neue Firmware auf das Gerät schreiben",
        "fr": "Écrire le nouveau micrologiciel dans l’appareil", "es": "Escribir el nuevo firmware en el dispositivo",
        "ja": "新しいファームウェアをデバイスに書き込みます", "zh-Hans": "将新固件写入设备"},
    "TIP_CANCEL": {
        "de": "Das Update-Programm schließen", "fr": "Fermer l’outil de mise à jour", "es": "Cerrar el actualizador",
        "ja": "アップデーターを閉じます", "zh-Hans": "关闭更新程序"},
    "TIP_OFFSITE": {
        "de": "Die Vexlor-Website mit Neuigkeiten und Support öffnen",
        "fr": "Ouvrir le site web de Vexlor (actualités et assistance)",
        "es": "Abrir el sitio web de Vexlor con noticias y soporte",
        "ja": "Vexlor の Web サイトでニュースとサポートを見る", "zh-Hans": "打开 Vexlor 网站，获取新闻和支持"},
}

# The header drawn into the pictures, wider than the window's title.
PICTURE_TITLES = {
    "en": "Q7N0 Firmware Update", "de": "Q7N0 Firmware-Update", "fr": "Mise à jour du micrologiciel Q7N0",
    "es": "Actualización del firmware Q7N0", "ja": "Q7N0 ファームウェア アップデート", "zh-Hans": "Q7N0 固件更新",
}


def texts_of(language):
    """(key, text) of every key the language has a text for, in file order."""
    return [(key, texts[language]) for key, texts in TEXTS.items() if language in texts]


def button_label(item, language):
    """The words drawn on a button: its accessible name in that language."""
    return TEXTS["NAME_" + item.removeprefix("BUTTON_")][language]
