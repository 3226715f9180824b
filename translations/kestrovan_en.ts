<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ru">
<context>
    <name>kestrovan::CommandLine</name>
    <message>
        <source>файл</source>
        <translation>file</translation>
    </message>
    <message>
        <source>[файл]</source>
        <translation>[file]</translation>
    </message>
    <message>
        <source>Тренировка зрительного воображения с помощью послеобразов.</source>
        <translation>Train visual imagination with afterimages.</translation>
    </message>
    <message>
        <source>Картинка, которую открыть вместо встроенной: JPEG, BMP, ICO, EMF или WMF.</source>
        <translation>A picture to open in place of the built-in one: JPEG, BMP, ICO, EMF or WMF.</translation>
    </message>
    <message>
        <source>Лишний аргумент «%1»: можно назвать только один файл.</source>
        <translation>Unexpected argument &apos;%1&apos;: only one file can be named.</translation>
    </message>
</context>
<context>
    <name>kestrovan::ExerciseCore</name>
    <message>
        <source>показ  %1</source>
        <translation>show  %1</translation>
    </message>
    <message>
        <source>скрыть  %1</source>
        <translation>hide  %1</translation>
    </message>
</context>
<context>
    <name>kestrovan::PictureDialog</name>
    <message>
        <source>инвертировать цвета</source>
        <translation>invert colours</translation>
    </message>
    <message>
        <source>уменьшить до окна</source>
        <translation>shrink to window</translation>
    </message>
    <message>
        <source>открывать при запуске</source>
        <translation>open at start-up</translation>
    </message>
</context>
<context>
    <name>kestrovan::SoundLoop</name>
    <message>
        <source>звук играть</source>
        <translation>play sound</translation>
    </message>
    <message>
        <source>звук стоп</source>
        <translation>stop sound</translation>
    </message>
</context>
<context>
    <name>kestrovan::TForm1</name>
    <message>
        <source>длительность показа</source>
        <translation>show duration</translation>
    </message>
    <message>
        <source>длительность скрытия</source>
        <translation>hide duration</translation>
    </message>
    <message>
        <source>положение по горизонтали</source>
        <translation>horizontal position</translation>
    </message>
    <message>
        <source>положение по вертикали</source>
        <translation>vertical position</translation>
    </message>
    <message>
        <source>панель управления</source>
        <translation>controls</translation>
    </message>
    <message>
        <source>картинка</source>
        <translation>picture</translation>
    </message>
    <message>
        <source>можно открыть другую картинку.</source>
        <translation>you can open another picture.</translation>
    </message>
    <message>
        <source>перемещение картинки по вертикали</source>
        <translation>moving the picture vertically</translation>
    </message>
    <message>
        <source>перемещение картинки - горизонтально</source>
        <translation>moving the picture - horizontally</translation>
    </message>
    <message>
        <source>инструкция</source>
        <translation>instructions</translation>
    </message>
    <message>
        <source>длительность показа картинки</source>
        <translation>how long the picture is shown</translation>
    </message>
    <message>
        <source>длительность скрытия картинки</source>
        <translation>how long the picture is hidden</translation>
    </message>
    <message>
        <source>видеть</source>
        <translation>show</translation>
    </message>
    <message>
        <source>не видеть</source>
        <translation>hide</translation>
    </message>
    <message>
        <source>белый или чёрный фон (белый иногда лучше)</source>
        <translation>white or black background (white is sometimes better)</translation>
    </message>
    <message>
        <source> белый </source>
        <translation> white </translation>
    </message>
    <message>
        <source>мигание фона (белый, черный)</source>
        <translation>background blinking (white, black)</translation>
    </message>
    <message>
        <source> фон менять</source>
        <translation> blink</translation>
    </message>
    <message>
        <source>показать</source>
        <translation>show</translation>
    </message>
    <message>
        <source>скрыть</source>
        <translation>hide</translation>
    </message>
    <message>
        <source>открыть фото</source>
        <translation>open photo</translation>
    </message>
    <message>
        <source>цикл вкл</source>
        <translation>cycle on</translation>
    </message>
    <message>
        <source>стоп цикл</source>
        <translation>stop cycle</translation>
    </message>
    <message>
        <source>пробелом ручное</source>
        <translation>manual (Space)</translation>
    </message>
    <message>
        <source>режим показа</source>
        <translation>timing preset</translation>
    </message>
</context>
<context>
    <name>kestrovan::TForm2</name>
    <message>
        <source>мой сайт  </source>
        <translation>my site  </translation>
    </message>
    <message>
        <source>почта</source>
        <translation>mail</translation>
    </message>
    <message>
        <source>текст инструкции</source>
        <translation>instruction text</translation>
    </message>
</context>
</TS>
